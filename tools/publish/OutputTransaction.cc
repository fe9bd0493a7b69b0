#include "tools/publish/OutputTransaction.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

#include "file/posix/AtomicWrite.h"
#include "tools/publish/Publisher.h"
#include "tools/publish/PublishMessages.h"

namespace vrexa::publish {

namespace fs = std::filesystem;

void SyncStaged(const fs::path& staging) {
    file::posix::UniqueDescriptor fd(::open(staging.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.Get() < 0 || ::syncfs(fd.Get()) != 0) {
        throw PublishError("cannot flush " + Describe(staging) + " to the disk: " + SystemMessage(errno));
    }
}

Transaction::~Transaction() {
    if (!committed_) {
        Rollback();
    }
}

void Transaction::MakeDirectories(const fs::path& directory) {
    std::vector<fs::path> missing;
    for (fs::path at = directory; !at.empty() && !fs::exists(at); at = at.parent_path()) {
        missing.push_back(at);
        if (at == at.parent_path()) {
            break;
        }
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        std::error_code error;
        if (!fs::create_directory(*it, error) && error) {
            throw PublishError("cannot create the folder " + Describe(*it) + ": " + error.message());
        }
        steps_.push_back({Step::kCreatedDirectory, *it, {}});
    }
}

void Transaction::Move(const fs::path& from, const fs::path& to) {
    MakeDirectories(to.parent_path());
    std::error_code error;
    bool exists = fs::exists(fs::symlink_status(to, error));
    fs::path backup;
    if (exists) {
        backup = backups_ / std::to_string(steps_.size());
        if (fs::is_directory(fs::symlink_status(to))) {
            fs::rename(to, backup, error);
        } else {
            fs::create_hard_link(to, backup, error);
            if (error) {
                error.clear();
                fs::copy_file(to, backup, error);
            }
        }
        if (error) {
            throw PublishError("cannot move " + Describe(to) + " aside: " + error.message());
        }
    }
    fs::rename(from, to, error);
    if (error) {
        if (exists && fs::is_directory(fs::symlink_status(backup))) {
            std::error_code ignored;
            fs::rename(backup, to, ignored);
        }
        throw PublishError("cannot move " + Describe(to) + " into place: " + error.message());
    }
    file::posix::SyncFolder(to.parent_path().string());
    steps_.push_back({exists ? Step::kReplaced : Step::kAdded, to, backup});
}

void Transaction::Rollback() noexcept {
    for (auto it = steps_.rbegin(); it != steps_.rend(); ++it) {
        std::error_code error;
        switch (it->kind) {
            case Step::kCreatedDirectory:
                fs::remove(it->path, error);  // only when empty again
                break;
            case Step::kAdded:
                fs::remove_all(it->path, error);
                break;
            case Step::kReplaced:
                if (fs::is_directory(fs::symlink_status(it->backup, error))) {
                    fs::remove_all(it->path, error);
                }
                fs::rename(it->backup, it->path, error);
                break;
        }
    }
}

StagingFolder::StagingFolder(const fs::path& output) {
    std::string pattern = (output / (std::string(kStagingPrefix) + "XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw PublishError("cannot create a temporary folder in " + Describe(output) + ": " + SystemMessage(errno));
    }
    path_ = pattern;
}

StagingFolder::~StagingFolder() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

OutputFolder::OutputFolder(const fs::path& path) : transaction_(path) {
    std::error_code error;
    auto status = fs::status(path, error);
    if (fs::exists(status) && !fs::is_directory(status)) {
        throw PublishError("the output folder " + Describe(path) + " is not a folder");
    }
    transaction_.MakeDirectories(path);
    // The lock lives on the folder itself: it needs no file of its own in
    // the served tree and ends with the process however that ends.
    lock_.Reset(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (lock_.Get() < 0) {
        throw PublishError("cannot open the output folder " + Describe(path) + ": " + SystemMessage(errno));
    }
    while (::flock(lock_.Get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR) {
            continue;
        }
        const int failure = errno;
        // Whoever holds the lock is using the folder, even if this run made it.
        Keep();
        if (failure == EWOULDBLOCK) {
            throw PublishError("another vrexa-publish is writing to " + Describe(path) +
                               "; run this one again when it has ended");
        }
        throw PublishError("cannot lock the output folder " + Describe(path) + ": " + SystemMessage(failure));
    }
    for (const auto& entry : fs::directory_iterator(path)) {
        if (entry.path().filename().string().starts_with(kStagingPrefix) &&
            fs::is_directory(fs::symlink_status(entry.path()))) {
            fs::remove_all(entry.path());
        }
    }
}

}  // namespace vrexa::publish
