// The versions a published tree holds: listing them, and removing one in an
// order that never lets a client see a version whose files are going.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <set>
#include <system_error>

#include "file/posix/AtomicWrite.h"
#include "manifest/StandardPackageManifest.h"
#include "tools/publish/InputChecks.h"
#include "tools/publish/OutputTransaction.h"
#include "tools/publish/PublishMessages.h"
#include "tools/publish/PublishedTree.h"
#include "tools/publish/Publisher.h"
#include "tools/publish/Signer.h"

namespace vrexa::publish {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kManifestSuffix = ".xml";

// The identifiers name folders of the tree; the tree itself must be there.
void CheckTree(const PublishOptions& options) {
    if (options.outputDir.empty()) {
        throw PublishError("no output folder given");
    }
    CheckIdentifier("the partner id", options.partnerId);
    CheckIdentifier("the package id", options.packageId);
    RequireOutputFolder(options.outputDir, false, false);
    std::error_code error;
    if (!fs::is_directory(options.outputDir, error)) {
        throw PublishError("the output folder " + Describe(options.outputDir) + " is not a folder");
    }
}

// The manifests in a package's manifest folder, by version id (the current
// manifest left out); a name only counts when it is a file.
std::map<std::string, fs::path> VersionManifests(const fs::path& folder) {
    std::map<std::string, fs::path> manifests;
    std::error_code error;
    for (fs::directory_iterator entry(folder, error), end; !error && entry != end; entry.increment(error)) {
        const std::string name = entry->path().filename().string();
        std::error_code kind;
        if (!name.ends_with(kManifestSuffix) || !entry->is_regular_file(kind)) {
            continue;
        }
        const std::string id = name.substr(0, name.size() - kManifestSuffix.size());
        if (!id.empty() && id != kCurrentName) {
            manifests.emplace(id, entry->path());
        }
    }
    return manifests;
}

void ReadPackageManifest(const fs::path& path, StandardPackageManifest& manifest) {
    manifest.Read(ReadXmlFileAsTheEngine(path));
}

// What the published manifests other than the one removed serve, as the
// paths the disk resolves them to (links followed): their files, and every
// folder on the way to one.
struct Served {
    std::set<fs::path> files;
    std::set<fs::path> folders;

    bool Holds(const fs::path& resolved) const { return files.count(resolved) > 0 || folders.count(resolved) > 0; }
};

void AddFolders(const fs::path& folder, Served& served) {
    std::error_code error;
    for (fs::path at = fs::canonical(folder, error); !error && !at.empty(); at = at.parent_path()) {
        if (!served.folders.insert(at).second || at == at.parent_path()) {
            break;  // seen before, and with it everything above
        }
    }
}

Served ServedByOthers(const fs::path& output, const fs::path& removedManifest) {
    Served served;
    std::error_code error;
    for (fs::directory_iterator package(output / "manifests", error), end; !error && package != end;
         package.increment(error)) {
        std::vector<fs::path> manifests;
        for (const auto& [id, path] : VersionManifests(package->path())) {
            manifests.push_back(path);
        }
        manifests.push_back(package->path() / (std::string(kCurrentName) + std::string(kManifestSuffix)));
        for (const fs::path& path : manifests) {
            std::error_code missing;
            if (path == removedManifest || !fs::is_regular_file(path, missing)) {
                continue;
            }
            StandardPackageManifest manifest;
            try {
                ReadPackageManifest(path, manifest);
            } catch (const std::exception&) {
                throw PublishError("the manifest " + Describe(path) +
                                   " cannot be read, so the files it serves are not known; fix or remove it first");
            }
            const fs::path folder =
                output / "packages" / manifest.GetPartnerId() / manifest.GetId() / manifest.GetVersionId();
            AddFolders(folder, served);
            for (const auto& file : manifest.GetFiles()) {
                std::error_code gone;
                const fs::path resolved = fs::canonical(folder / file->GetPath(), gone);
                if (!gone) {
                    served.files.insert(resolved);
                    AddFolders(resolved.parent_path(), served);
                }
            }
        }
    }
    return served;
}

// Removes one name and makes its removal durable before anything else goes.
void RemoveName(const fs::path& output, const fs::path& relative, RemovalResult& result, const StepObserver& observer) {
    const fs::path path = output / relative;
    if (::unlink(path.c_str()) != 0) {
        throw PublishError("cannot remove " + Describe(path) + ": " + SystemMessage(errno));
    }
    file::posix::SyncFolder(path.parent_path().string());
    result.removed.push_back(relative);
    if (observer) {
        observer("removed " + relative.string());
    }
}

// Removes path (reached without a link: path is its real place; shown is
// its name under the output folder) and what is under it, never following a
// link, except what another version serves; true when nothing of it is left.
bool RemoveUnserved(const fs::path& path, const fs::path& shown, const Served& served, RemovalResult& result) {
    struct stat own {};
    if (::lstat(path.c_str(), &own) != 0) {
        if (errno == ENOENT) {
            return true;
        }
        throw PublishError("cannot examine " + Describe(path) + ": " + SystemMessage(errno));
    }
    if (S_ISDIR(own.st_mode)) {
        std::vector<fs::path> children;
        for (const auto& entry : fs::directory_iterator(path)) {
            children.push_back(entry.path());
        }
        bool emptied = true;
        for (const fs::path& child : children) {
            emptied = RemoveUnserved(child, shown / child.filename(), served, result) && emptied;
        }
        if (!emptied || served.folders.count(path) > 0) {
            return false;
        }
        if (::rmdir(path.c_str()) != 0) {
            throw PublishError("cannot remove the folder " + Describe(path) + ": " + SystemMessage(errno));
        }
        return true;
    }
    // A link is kept when it leads to what another version serves, since that
    // version may be reached through it; a file when it is served itself.
    std::error_code error;
    const fs::path resolved = S_ISLNK(own.st_mode) ? fs::canonical(path, error) : path;
    if (!error && served.Holds(resolved)) {
        result.kept.push_back(shown);
        return false;
    }
    if (::unlink(path.c_str()) != 0) {
        throw PublishError("cannot remove " + Describe(path) + ": " + SystemMessage(errno));
    }
    return true;
}

// Clients learn of a version from its manifest: once that is gone (and the
// removal on the disk), no download of it begins, and its files may go. A
// signature without its document misleads nobody.
void RemoveInOrder(const fs::path& output, const VersionPaths& paths, bool hasManifest, bool hasSignature,
                   bool hasFolder, const Served& served, RemovalResult& result, const StepObserver& observer) {
    if (hasManifest) {
        RemoveName(output, paths.manifest, result, observer);
    }
    if (hasSignature) {
        RemoveName(output, SignatureOf(paths.manifest), result, observer);
    }
    if (hasFolder) {
        // Walked at its real place, so that what others serve is recognised
        // by the paths they resolve to.
        const fs::path folder = fs::canonical((output / paths.folder).parent_path()) / paths.folder.filename();
        RemoveUnserved(folder, paths.folder, served, result);
        result.removed.push_back(paths.folder);
        if (observer) {
            observer("removed " + paths.folder.string());
        }
    }
}

}  // namespace

std::string_view StateName(PublishedVersion::State state) {
    switch (state) {
        case PublishedVersion::State::Current:
            return "current";
        case PublishedVersion::State::FilesOnly:
            return "files-only";
        case PublishedVersion::State::Unreadable:
            return "unreadable";
        case PublishedVersion::State::Published:
            break;
    }
    return "published";
}

std::vector<PublishedVersion> ListVersions(const PublishOptions& options) {
    CheckTree(options);
    const VersionPaths paths(options, std::string(kCurrentName));
    const fs::path currentManifest = options.outputDir / paths.current;
    const std::string current = CurrentVersion(currentManifest);
    std::map<std::string, PublishedVersion> versions;
    auto describe = [&](const std::string& id, const fs::path& manifestPath) {
        PublishedVersion version{id,
                                 id == current ? PublishedVersion::State::Current : PublishedVersion::State::Published};
        try {
            StandardPackageManifest manifest;
            ReadPackageManifest(manifestPath, manifest);
            for (const auto& file : manifest.GetFiles()) {
                ++version.files;
                version.bytes += file->GetSize();
            }
        } catch (const std::exception&) {
            version.state = PublishedVersion::State::Unreadable;
        }
        versions[id] = version;
    };
    for (const auto& [id, path] : VersionManifests(currentManifest.parent_path())) {
        describe(id, path);
    }
    // The current manifest may name a version whose own manifest is gone.
    if (!current.empty() && versions.count(current) == 0) {
        describe(current, currentManifest);
    }
    // Folders no manifest names: what a publication killed before its
    // manifest left, which clients never see.
    std::error_code error;
    for (fs::directory_iterator entry((options.outputDir / paths.folder).parent_path(), error), end;
         !error && entry != end; entry.increment(error)) {
        std::error_code kind;
        const std::string id = entry->path().filename().string();
        if (entry->is_directory(kind) && versions.count(id) == 0) {
            versions[id] = PublishedVersion{id, PublishedVersion::State::FilesOnly};
        }
    }
    if (versions.empty()) {
        throw PublishError("no version of package " + Quoted(options.packageId) + " is published in " +
                           Describe(options.outputDir));
    }
    std::vector<PublishedVersion> listed;
    for (auto& [id, version] : versions) {
        listed.push_back(std::move(version));
    }
    return listed;
}

RemovalResult RemoveVersion(const PublishOptions& options, const StepObserver& observer) {
    CheckTree(options);
    const std::string& version = options.removeVersion;
    CheckIdentifier("the version id", version);
    if (version == kCurrentName) {
        throw PublishError("\"current\" names the current-version manifest, not a version");
    }
    const fs::path& output = options.outputDir;
    const VersionPaths paths(options, version);
    OutputFolder lock(output);
    std::error_code error;
    const bool hasManifest = fs::exists(fs::symlink_status(output / paths.manifest, error));
    const bool hasSignature = fs::exists(fs::symlink_status(output / SignatureOf(paths.manifest), error));
    const bool hasFolder = fs::exists(fs::symlink_status(output / paths.folder, error));
    const std::string named = "version " + Quoted(version) + " of package " + Quoted(options.packageId);
    if (!hasManifest && !hasFolder) {
        throw PublishError(named + " is not published in " + Describe(output));
    }
    if (fs::exists(fs::symlink_status(output / paths.current, error))) {
        const std::string current = CurrentVersion(output / paths.current);
        if (current.empty()) {
            throw PublishError("the current manifest " + Describe(output / paths.current) +
                               " cannot be read, so which version is current is not known; make one current with "
                               "--set-current first");
        }
        if (current == version) {
            throw PublishError(named + " is the current one; make another version current first (--set-current)");
        }
    }
    const Served served = ServedByOthers(output, output / paths.manifest);

    RemovalResult result;
    try {
        RemoveInOrder(output, paths, hasManifest, hasSignature, hasFolder, served, result, observer);
    } catch (const std::exception& failure) {
        if (result.removed.empty()) {
            throw;
        }
        throw PublishError(std::string(failure.what()) +
                           "; the version's manifest is already gone, so no client begins it; run again to remove "
                           "the rest");
    }
    // Folders left empty by the last version of a package go too.
    for (const fs::path& folder :
         {paths.folder.parent_path(), paths.folder.parent_path().parent_path(), paths.manifest.parent_path()}) {
        static_cast<void>(::rmdir((output / folder).c_str()));
    }
    lock.Keep();
    return result;
}

}  // namespace vrexa::publish
