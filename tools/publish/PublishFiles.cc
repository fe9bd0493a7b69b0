#include "tools/publish/PublishFiles.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "file/posix/AtomicWrite.h"
#include "tools/publish/Publisher.h"
#include "tools/publish/PublishMessages.h"

namespace vrexa::publish {

namespace fs = std::filesystem;
using file::posix::UniqueDescriptor;

void WriteAll(int fd, const char* data, std::size_t size, const fs::path& path) {
    if (const std::error_code error = file::posix::WriteAll(fd, data, size)) {
        throw PublishError("cannot write " + Describe(path) + ": " + error.message());
    }
}

UniqueDescriptor CreateFile(const fs::path& path) {
    UniqueDescriptor fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
    if (fd.Get() < 0) {
        throw PublishError("cannot create " + Describe(path) + ": " + SystemMessage(errno));
    }
    return fd;
}

void FinishFile(UniqueDescriptor& fd, const fs::path& path) {
    if (fd.Close() != 0) {
        throw PublishError("cannot write " + Describe(path) + ": " + SystemMessage(errno));
    }
}

void WriteTextFile(const fs::path& path, const std::string& text) {
    UniqueDescriptor fd = CreateFile(path);
    WriteAll(fd.Get(), text.data(), text.size(), path);
    FinishFile(fd, path);
}

std::size_t ReadSome(int fd, char* buffer, std::size_t size, const fs::path& path) {
    while (true) {
        ssize_t got = ::read(fd, buffer, size);
        if (got >= 0) {
            return static_cast<std::size_t>(got);
        }
        if (errno != EINTR) {
            throw PublishError("cannot read " + Describe(path) + ": " + SystemMessage(errno));
        }
    }
}

}  // namespace vrexa::publish
