#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "tests/support/transfer/TempFolderFilesystem.h"

namespace vrexa::testsupport {

// The temporary-folder file system that notes the permission bits of every
// file it opens, taken as the open returns: before the opener could narrow
// them, so a file that was born readable by others shows it.
class ModeAtOpenFilesystem : public TempFolderFilesystem {
public:
    using TempFolderFilesystem::TempFolderFilesystem;

    std::shared_ptr<file::SharedFile> OpenSharedFile(const std::string& base, const std::string& relative,
                                                     file::OpenMode mode, bool synchronized, std::uint64_t lower,
                                                     std::uint64_t upper) override {
        auto opened = TempFolderFilesystem::OpenSharedFile(base, relative, mode, synchronized, lower, upper);
        struct stat status {};
        const bool seen = ::stat(ResolvePath(base, relative).c_str(), &status) == 0;
        std::lock_guard lock(mutex_);
        modes_.push_back(seen ? status.st_mode & 07777 : 07777);
        return opened;
    }

    // Every file's mode as it was opened, in order (07777 for one that could
    // not be examined).
    std::vector<mode_t> Modes() {
        std::lock_guard lock(mutex_);
        return modes_;
    }

private:
    std::mutex mutex_;
    std::vector<mode_t> modes_;
};

}  // namespace vrexa::testsupport
