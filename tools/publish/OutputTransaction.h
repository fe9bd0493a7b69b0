#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "file/posix/UniqueDescriptor.h"

// The publisher's output folder: its lock, the staging folder inside it and
// the transaction that moves staged entries into place.
namespace vrexa::publish {

// Nothing is moved into place before every staged byte is on the disk, so a
// crash never leaves a published file shorter than its manifest says. One
// sync of the file system costs far less than one per file for packages of
// many small files.
void SyncStaged(const std::filesystem::path& staging);

// Moves staged entries into the output folder and, unless committed, puts
// everything back as it was: what existed returns, what was new goes. Each
// step is one rename, so a publisher killed at any moment leaves every entry
// either as it was or as it will be.
class Transaction {
public:
    explicit Transaction(std::filesystem::path backups) : backups_(std::move(backups)) {}
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    ~Transaction();

    // Creates the folder and the missing ones above it.
    void MakeDirectories(const std::filesystem::path& directory);

    // Moves `from` onto `to`. A file replaces its predecessor in one step; a
    // folder that is replaced is first moved aside.
    void Move(const std::filesystem::path& from, const std::filesystem::path& to);

    void Commit() { committed_ = true; }

private:
    struct Step {
        enum Kind { kCreatedDirectory, kAdded, kReplaced } kind;
        std::filesystem::path path;
        std::filesystem::path backup;
    };

    void Rollback() noexcept;

    std::filesystem::path backups_;
    std::vector<Step> steps_;
    bool committed_ = false;
};

// The temporary folders sit inside the output folder, so that every move out
// of them is a rename within one file system.
inline constexpr std::string_view kStagingPrefix = ".vrexa-publish-";

class StagingFolder {
public:
    explicit StagingFolder(const std::filesystem::path& output);
    StagingFolder(const StagingFolder&) = delete;
    StagingFolder& operator=(const StagingFolder&) = delete;
    ~StagingFolder();
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// Creates the output folder when it is missing (and removes it again unless
// kept), holds the output folder's lock for the whole run, and removes the
// temporary folders of runs that were killed: with the lock held, no other
// run can still be using them.
class OutputFolder {
public:
    explicit OutputFolder(const std::filesystem::path& path);
    void Keep() { transaction_.Commit(); }

private:
    Transaction transaction_;
    file::posix::UniqueDescriptor lock_;
};

}  // namespace vrexa::publish
