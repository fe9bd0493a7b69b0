#include "tools/publish/Publisher.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <system_error>
#include <utility>

#include <boost/property_tree/xml_parser.hpp>

#include "file/posix/UniqueDescriptor.h"
#include "manifest/ChunkChecksum.h"
#include "manifest/ChunkSha256.h"
#include "manifest/FileManifest.h"
#include "manifest/StandardNodeListManifest.h"
#include "manifest/StandardPackageManifest.h"
#include "manifest/XmlDocument.h"
#include "tools/publish/InputChecks.h"
#include "tools/publish/OutputTransaction.h"
#include "tools/publish/PublishFiles.h"
#include "tools/publish/PublishMessages.h"
#include "tools/publish/PublishedTree.h"
#include "tools/publish/Signer.h"

namespace vrexa::publish {
namespace {

namespace fs = std::filesystem;
using boost::property_tree::ptree;
using file::posix::UniqueDescriptor;

// Reads are bounded so that a chunk size of several GiB needs no buffer of
// that size.
constexpr std::size_t kCopyBufferSize = 1024 * 1024;

bool IsWithin(const fs::path& inner, const fs::path& outer) {
    auto [end, _] = std::mismatch(outer.begin(), outer.end(), inner.begin(), inner.end());
    return end == outer.end();
}

fs::path Canonical(const fs::path& path) {
    std::error_code error;
    fs::path canonical = fs::weakly_canonical(fs::absolute(path), error);
    return error ? fs::absolute(path).lexically_normal() : canonical;
}

// Copies one file and computes its chunk checksums and hashes from the same
// bytes that are written.
PublishedFile CopyFile(const SourceFile& file, const fs::path& target, std::uint32_t chunkSize,
                       std::vector<char>& buffer) {
    // Non-blocking, so that a FIFO put in the file's place after the scan
    // cannot hold the open forever; the type is checked on what was opened.
    UniqueDescriptor in(::open(file.source.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (in.Get() < 0) {
        throw PublishError("cannot open " + Describe(file.source) + ": " + SystemMessage(errno));
    }
    struct stat opened {};
    if (::fstat(in.Get(), &opened) != 0) {
        throw PublishError("cannot read " + Describe(file.source) + ": " + SystemMessage(errno));
    }
    if (!S_ISREG(opened.st_mode)) {
        throw PublishError("the file " + Describe(file.source) + " is no longer a regular file");
    }
    fs::create_directories(target.parent_path());
    UniqueDescriptor out = CreateFile(target);

    const std::string changed = "the file " + Describe(file.source) + " changed while it was being published";
    PublishedFile published{file.path, file.size, {}, {}};
    published.checksums.reserve(static_cast<std::size_t>(ChunkCount(file.size, chunkSize)));
    published.sha256s.reserve(published.checksums.capacity());
    ChunkSha256 hash;
    std::uint64_t offset = 0;
    while (offset < file.size) {
        std::uint64_t chunkEnd = std::min<std::uint64_t>(offset + chunkSize, file.size);
        std::uint32_t checksum = 0;
        while (offset < chunkEnd) {
            std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), chunkEnd - offset));
            std::size_t got = ReadSome(in.Get(), buffer.data(), want, file.source);
            if (got == 0) {
                throw PublishError(changed);
            }
            WriteAll(out.Get(), buffer.data(), got, target);
            checksum = ChunkChecksum(buffer.data(), got, checksum);
            hash.Update(buffer.data(), got);
            offset += got;
        }
        published.checksums.push_back(checksum);
        published.sha256s.push_back(hash.Finish());
    }
    if (ReadSome(in.Get(), buffer.data(), 1, file.source) != 0) {
        throw PublishError(changed);
    }
    FinishFile(out, target);
    return published;
}

// The engine reads what was staged before anything is moved into place: a
// document it would reject is never published.
void CheckPackageManifestReadsBack(const fs::path& path, const std::vector<PublishedFile>& files) {
    StandardPackageManifest manifest;
    try {
        manifest.Read(ReadXmlFileAsTheEngine(path));
    } catch (const std::exception&) {
        throw PublishError("the package manifest written to " + Describe(path) + " does not read back");
    }
    const auto& read = manifest.GetFiles();
    bool same = read.size() == files.size();
    for (std::size_t i = 0; same && i < files.size(); ++i) {
        same = read[i]->GetPath() == files[i].path && read[i]->GetSize() == files[i].size &&
               read[i]->GetChecksums() == files[i].checksums && read[i]->GetSha256s() == files[i].sha256s;
    }
    if (!same) {
        throw PublishError("the package manifest written to " + Describe(path) + " reads back different files");
    }
}

void CheckNodeListReadsBack(const fs::path& path) {
    StandardNodeListManifest nodes;
    try {
        nodes.Read(ReadXmlFileAsTheEngine(path));
    } catch (const std::exception&) {
        throw PublishError("the node list written to " + Describe(path) +
                           " does not read back; is the existing node list complete?");
    }
}

ptree ExistingNodeList(const fs::path& path) {
    std::error_code error;
    if (!fs::exists(path, error)) {
        return {};
    }
    try {
        return ReadXmlFile(path);
    } catch (const std::exception& failure) {
        throw PublishError("the existing node list " + Describe(path) + " cannot be read (" + failure.what() +
                           "); fix or remove it");
    }
}

std::string NodeListText(const fs::path& existing, const std::vector<NodeSpec>& nodes,
                         const std::vector<std::string>& removed) {
    ptree document;
    try {
        document = NodeListTree(ExistingNodeList(existing), nodes);
    } catch (const PublishError&) {
        throw;
    } catch (const std::runtime_error& failure) {
        throw PublishError("the existing node list " + Describe(existing) + " is not a node list: " + failure.what());
    }
    const std::vector<std::string> missing = RemoveNodes(document, removed);
    if (!missing.empty()) {
        throw PublishError("the node " + Quoted(missing.front()) + " to remove is not in the node list " +
                           Describe(existing));
    }
    if (!removed.empty() && NodeCount(document) == 0) {
        throw PublishError("removing every node would leave the node list " + Describe(existing) +
                           " empty, and no client could download");
    }
    return XmlText(document);
}

void Notify(const StepObserver& observer, const std::string& step) {
    if (observer) {
        observer(step);
    }
}

// Moves a staged document, then its staged signature when signed, right
// after each other so that the two disagree for as short a time as the file
// system allows (a client that fetched in between fetches again).
void MoveSigned(Transaction& transaction, bool isSigned, const fs::path& staged, const fs::path& output,
                const fs::path& target, PublishResult& result, const StepObserver& observer) {
    transaction.Move(staged, output / target);
    result.written.push_back(target);
    if (isSigned) {
        transaction.Move(SignatureOf(staged), output / SignatureOf(target));
        result.written.push_back(SignatureOf(target));
    }
    Notify(observer, "moved " + target.string());
}

void PublishNodesOnly(const PublishOptions& options, const std::optional<Signer>& signer, PublishResult& result,
                      const StepObserver& observer) {
    const fs::path nodeList = fs::path("nodes") / (options.partnerId + ".xml");
    OutputFolder output(options.outputDir);
    std::string text = NodeListText(options.outputDir / nodeList, options.nodes, options.removeNodes);
    CheckSignedReplaced(signer, options.outputDir / nodeList);

    StagingFolder staging(options.outputDir);
    const fs::path staged = staging.path() / "nodes.xml";
    WriteTextFile(staged, text);
    CheckNodeListReadsBack(staged);
    if (signer) {
        signer->Write(SignatureOf(staged), text, options.partnerId, "");
    }
    SyncStaged(staging.path());
    Notify(observer, "staged");
    fs::create_directory(staging.path() / "backup");
    Transaction transaction(staging.path() / "backup");
    MoveSigned(transaction, signer.has_value(), staged, options.outputDir, nodeList, result, observer);
    transaction.Commit();
    output.Keep();
}

// Whether two files hold the same bytes.
bool SameContent(const fs::path& a, const fs::path& b, std::vector<char>& bufferA, std::vector<char>& bufferB) {
    UniqueDescriptor inA(::open(a.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    UniqueDescriptor inB(::open(b.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    struct stat statusA {
    }, statusB{};
    if (inA.Get() < 0 || inB.Get() < 0 || ::fstat(inA.Get(), &statusA) != 0 || ::fstat(inB.Get(), &statusB) != 0 ||
        !S_ISREG(statusA.st_mode) || !S_ISREG(statusB.st_mode) || statusA.st_size != statusB.st_size) {
        return false;
    }
    for (;;) {
        std::size_t gotA = ReadSome(inA.Get(), bufferA.data(), bufferA.size(), a);
        std::size_t filled = 0;
        while (filled < gotA) {
            std::size_t got = ReadSome(inB.Get(), bufferB.data() + filled, gotA - filled, b);
            if (got == 0) {
                return false;
            }
            filled += got;
        }
        if (gotA == 0) {
            return ReadSome(inB.Get(), bufferB.data(), 1, b) == 0;
        }
        if (std::memcmp(bufferA.data(), bufferB.data(), gotA) != 0) {
            return false;
        }
    }
}

// The relative paths of the regular files and links under root, sorted.
std::vector<std::string> FilesUnder(const fs::path& root) {
    std::vector<std::string> paths;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (!entry.is_directory()) {
            paths.push_back(entry.path().lexically_relative(root).generic_string());
        }
    }
    std::sort(paths.begin(), paths.end());
    return paths;
}

// The first file in which the two trees differ (one lacks it, or its bytes
// differ); empty when they hold the same files.
std::string FirstDifference(const fs::path& staged, const fs::path& published) {
    const std::vector<std::string> ours = FilesUnder(staged);
    const std::vector<std::string> theirs = FilesUnder(published);
    std::vector<std::string> differ;
    std::set_symmetric_difference(ours.begin(), ours.end(), theirs.begin(), theirs.end(), std::back_inserter(differ));
    if (!differ.empty()) {
        return differ.front();
    }
    std::vector<char> bufferA(kCopyBufferSize), bufferB(kCopyBufferSize);
    for (const auto& path : ours) {
        if (!SameContent(staged / path, published / path, bufferA, bufferB)) {
            return path;
        }
    }
    return {};
}

void PublishVersion(const PublishOptions& options, const std::optional<Signer>& signer, PublishResult& result,
                    const StepObserver& observer) {
    std::vector<SourceFile> sources = ScanSource(options.sourceDir);
    CheckRun(options.run, sources, options.sourceDir);
    CheckChunkCounts(sources, options.chunkSize);
    const VersionPaths paths(options, options.versionId);

    const fs::path source = Canonical(options.sourceDir);
    const fs::path output = Canonical(options.outputDir);
    if (IsWithin(output, source)) {
        throw PublishError("the output folder " + Describe(options.outputDir) + " lies inside the source folder " +
                           Describe(options.sourceDir) + "; the package would publish itself");
    }
    if (IsWithin(source, output / paths.folder)) {
        throw PublishError("the source folder lies inside the published version it would replace");
    }
    Notify(observer, "scanned");

    OutputFolder outputFolder(options.outputDir);
    // A version counts as published once a manifest names it. Its folder
    // alone is what a run killed before moving the manifest left behind: no
    // client knows of it, so it is simply published anew.
    std::error_code error;
    const bool folderExists = fs::exists(options.outputDir / paths.folder, error);
    const bool published = fs::exists(options.outputDir / paths.manifest, error) ||
                           (folderExists && CurrentVersion(options.outputDir / paths.current) == options.versionId);
    if (published && !options.replace) {
        throw PublishError("version " + Quoted(options.versionId) + " of package " + Quoted(options.packageId) +
                           " is already published in " + Describe(options.outputDir) +
                           "; --replace rewrites its manifests when its files are the same");
    }
    std::string nodeListText;
    if (!options.nodes.empty() || !options.removeNodes.empty()) {
        nodeListText = NodeListText(options.outputDir / paths.nodeList, options.nodes, options.removeNodes);
        CheckSignedReplaced(signer, options.outputDir / paths.nodeList);
    }
    CheckSignedReplaced(signer, options.outputDir / paths.manifest);
    if (options.writeCurrent) {
        CheckSignedReplaced(signer, options.outputDir / paths.current);
    }

    StagingFolder staging(options.outputDir);
    const fs::path stagedFiles = staging.path() / "files";
    fs::create_directory(stagedFiles);
    std::vector<char> buffer(std::min<std::size_t>(kCopyBufferSize, options.chunkSize));
    for (const auto& file : sources) {
        result.files.push_back(CopyFile(file, stagedFiles / file.path, options.chunkSize, buffer));
        result.totalBytes += file.size;
    }

    const fs::path stagedManifest = staging.path() / "manifest.xml";
    const std::string manifestText = XmlText(PackageManifestTree(options, result.files));
    WriteTextFile(stagedManifest, manifestText);
    CheckPackageManifestReadsBack(stagedManifest, result.files);
    const fs::path stagedCurrent = staging.path() / "current.xml";
    if (options.writeCurrent) {
        WriteTextFile(stagedCurrent, manifestText);
    }
    const fs::path stagedNodes = staging.path() / "nodes.xml";
    if (!nodeListText.empty()) {
        WriteTextFile(stagedNodes, nodeListText);
        CheckNodeListReadsBack(stagedNodes);
    }
    if (signer) {
        signer->Write(SignatureOf(stagedManifest), manifestText, options.packageId, options.versionId);
        if (options.writeCurrent) {
            signer->Write(SignatureOf(stagedCurrent), manifestText, options.packageId, options.versionId);
        }
        if (!nodeListText.empty()) {
            signer->Write(SignatureOf(stagedNodes), nodeListText, options.partnerId, "");
        }
    }

    // Clients holding the published manifest may be fetching these very
    // files: they stay exactly as they are, and only manifests that describe
    // the same bytes may take the place of the old ones.
    const bool keepFiles = published && folderExists;
    if (keepFiles) {
        const std::string differs = FirstDifference(stagedFiles, options.outputDir / paths.folder);
        if (!differs.empty()) {
            throw PublishError("version " + Quoted(options.versionId) + " of package " + Quoted(options.packageId) +
                               " is already published with other files (" + Quoted(differs) +
                               " differs); clients may be downloading it, so a published version is never "
                               "changed: publish these files as a new version");
        }
    }
    SyncStaged(staging.path());
    Notify(observer, "staged");

    // Files before the manifests that name them; the current manifest last.
    fs::create_directory(staging.path() / "backup");
    Transaction transaction(staging.path() / "backup");
    if (!keepFiles) {
        if (folderExists) {
            fs::remove_all(options.outputDir / paths.folder);  // the leftover no manifest names
        }
        transaction.Move(stagedFiles, options.outputDir / paths.folder);
        result.written.push_back(paths.folder);
        Notify(observer, "moved " + paths.folder.string());
    }
    std::vector<std::pair<fs::path, fs::path>> moves = {{stagedManifest, paths.manifest}};
    if (!nodeListText.empty()) {
        moves.emplace_back(stagedNodes, paths.nodeList);
    }
    if (options.writeCurrent) {
        moves.emplace_back(stagedCurrent, paths.current);
    }
    for (const auto& [staged, target] : moves) {
        MoveSigned(transaction, signer.has_value(), staged, options.outputDir, target, result, observer);
    }
    transaction.Commit();
    outputFolder.Keep();
}

// Checks every file of a published version against its manifest: size and
// the checksum of every chunk.
void CheckPublishedFiles(const fs::path& folder, const PackageManifest& manifest, const std::string& versionId) {
    std::vector<char> buffer(kCopyBufferSize);
    for (const auto& file : manifest.GetFiles()) {
        const fs::path path = folder / file->GetPath();
        const std::string broken = "the published file " + Describe(path) + " does not match the manifest of version " +
                                   Quoted(versionId) + "; it cannot be made current";
        UniqueDescriptor in(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
        struct stat status {};
        if (in.Get() < 0 || ::fstat(in.Get(), &status) != 0 || !S_ISREG(status.st_mode) ||
            static_cast<std::uint64_t>(status.st_size) != file->GetSize()) {
            throw PublishError(broken);
        }
        std::vector<std::uint32_t> checksums;
        std::vector<Sha256Digest> sha256s;
        ChunkSha256 hash;
        const std::uint64_t chunkSize = file->GetChunkSize();
        std::uint64_t offset = 0;
        while (offset < file->GetSize()) {
            const std::uint64_t chunkEnd = std::min<std::uint64_t>(offset + chunkSize, file->GetSize());
            std::uint32_t checksum = 0;
            while (offset < chunkEnd) {
                std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), chunkEnd - offset));
                std::size_t got = ReadSome(in.Get(), buffer.data(), want, path);
                if (got == 0) {
                    throw PublishError(broken);
                }
                checksum = ChunkChecksum(buffer.data(), got, checksum);
                hash.Update(buffer.data(), got);
                offset += got;
            }
            checksums.push_back(checksum);
            sha256s.push_back(hash.Finish());
        }
        // Versions published before strong hashes were written have none;
        // their CRC-32 list is all there is to compare.
        const bool strongMatches = file->GetSha256s().empty() || sha256s == file->GetSha256s();
        if (checksums != file->GetChecksums() || !strongMatches) {
            throw PublishError(broken);
        }
    }
}

// Points the current manifest at a version that is already published (a
// rollback, or a version published with --no-current), after checking that
// its files are all there as its manifest describes them.
void SetCurrent(const PublishOptions& options, const std::optional<Signer>& signer, PublishResult& result,
                const StepObserver& observer) {
    const VersionPaths paths(options, options.setCurrent);
    std::error_code error;
    if (!fs::is_directory(options.outputDir, error)) {
        throw PublishError("nothing is published in " + Describe(options.outputDir));
    }
    OutputFolder output(options.outputDir);
    const fs::path versionManifest = options.outputDir / paths.manifest;
    if (!fs::exists(versionManifest, error)) {
        throw PublishError("version " + Quoted(options.setCurrent) + " of package " + Quoted(options.packageId) +
                           " is not published in " + Describe(options.outputDir));
    }
    StandardPackageManifest manifest;
    try {
        manifest.Read(ReadXmlFileAsTheEngine(versionManifest));
    } catch (const std::exception&) {
        throw PublishError("the manifest " + Describe(versionManifest) + " cannot be read");
    }
    if (manifest.GetId() != options.packageId || manifest.GetPartnerId() != options.partnerId ||
        manifest.GetVersionId() != options.setCurrent) {
        throw PublishError("the manifest " + Describe(versionManifest) + " describes version " +
                           Quoted(manifest.GetVersionId()) + " of package " + Quoted(manifest.GetId()) +
                           " of partner " + Quoted(manifest.GetPartnerId()));
    }
    CheckPublishedFiles(options.outputDir / paths.folder, manifest, options.setCurrent);
    CheckSignedReplaced(signer, options.outputDir / paths.current);

    StagingFolder staging(options.outputDir);
    const fs::path stagedCurrent = staging.path() / "current.xml";
    std::ifstream in(versionManifest, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    if (!in) {
        throw PublishError("cannot read " + Describe(versionManifest));
    }
    WriteTextFile(stagedCurrent, text.str());
    if (signer) {
        // Signed anew with this run's serial: making an older version
        // current again is the publisher's decision, and clients accept it
        // only under a serial newer than what they have seen.
        signer->Write(SignatureOf(stagedCurrent), text.str(), options.packageId, options.setCurrent);
    }
    SyncStaged(staging.path());
    Notify(observer, "staged");
    fs::create_directory(staging.path() / "backup");
    Transaction transaction(staging.path() / "backup");
    MoveSigned(transaction, signer.has_value(), stagedCurrent, options.outputDir, paths.current, result, observer);
    transaction.Commit();
    output.Keep();
}

}  // namespace

PublishResult Publish(const PublishOptions& given, const StepObserver& observer) {
    PublishOptions options = given;
    if (options.outputDir.empty()) {
        throw PublishError("no output folder given");
    }
    CheckIdentifier("the partner id", options.partnerId);
    CheckNodes(options.nodes, options.removeNodes);
    RequireOutputFolder(options.outputDir, options.setCurrent.empty(), options.create);

    PublishResult result;
    std::optional<Signer> signer;
    if (!options.signKey.empty()) {
        signer.emplace(options);
    }
    try {
        if (options.nodesOnly) {
            if (options.nodes.empty() && options.removeNodes.empty()) {
                throw PublishError("no node given for the node list");
            }
            PublishNodesOnly(options, signer, result, observer);
            return result;
        }
        CheckIdentifier("the package id", options.packageId);
        if (!options.setCurrent.empty()) {
            CheckIdentifier("the version id", options.setCurrent);
            SetCurrent(options, signer, result, observer);
            return result;
        }
        CheckIdentifier("the version id", options.versionId);
        if (options.versionId == kCurrentName) {
            throw PublishError("the version id \"current\" is reserved for the current-version manifest");
        }
        if (options.name.empty()) {
            throw PublishError("the package name must not be empty");
        }
        if (std::any_of(options.name.begin(), options.name.end(), IsControl)) {
            throw PublishError("the package name holds a control character");
        }
        if (options.chunkSize == 0) {
            throw PublishError("the chunk size must not be 0");
        }
        options.countries = CheckCountries(options);
        PublishVersion(options, signer, result, observer);
    } catch (const fs::filesystem_error& failure) {
        throw PublishError(failure.what());
    }
    return result;
}

}  // namespace vrexa::publish
