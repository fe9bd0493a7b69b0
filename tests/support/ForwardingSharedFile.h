#pragma once

#include <cstdint>
#include <memory>
#include <utility>

#include "file/SharedFile.h"

namespace vrexa::testsupport {

// A shared file that hands every call to the file it wraps, with that file's
// bounds, operation context and size monitor: a test overrides only the call
// whose fault it plays (a full disk, a write it watches).
class ForwardingSharedFile : public file::SharedFile {
public:
    explicit ForwardingSharedFile(std::shared_ptr<file::SharedFile> inner)
        : SharedFile(inner->GetOperationContext(), inner->GetSizeMonitor(), inner->GetLower(), inner->GetUpper()),
          inner_(std::move(inner)) {}

    std::size_t Write(const void* buffer, std::size_t size) override { return inner_->Write(buffer, size); }
    std::size_t Read(void* buffer, std::size_t size) override { return inner_->Read(buffer, size); }
    std::uint64_t GetPosition() override { return inner_->GetPosition(); }
    void Seek(std::uint64_t position) override { inner_->Seek(position); }
    std::uint64_t GetSize() override { return inner_->GetSize(); }
    bool Preallocate(std::uint64_t size) override { return inner_->Preallocate(size); }
    bool AllowExecute() override { return inner_->AllowExecute(); }
    bool DenyExecute() override { return inner_->DenyExecute(); }
    using SharedFile::Map;
    std::shared_ptr<file::MemoryMappedData> Map(std::uint64_t lower, std::uint64_t upper) override {
        return inner_->Map(lower, upper);
    }
    using SharedFile::Clone;
    std::shared_ptr<file::SharedFile> Clone(std::uint64_t lower, std::uint64_t upper) override {
        return inner_->Clone(lower, upper);
    }
    void Flush() override { inner_->Flush(); }

protected:
    file::SharedFile& Inner() { return *inner_; }

private:
    const std::shared_ptr<file::SharedFile> inner_;
};

}  // namespace vrexa::testsupport
