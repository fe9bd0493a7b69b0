#include "workflow/VerifyFindings.h"

#include "transfer/TransferStatusData.h"
#include "work/WorkStatus.h"

namespace vrexa {

std::shared_ptr<const TransferStatusData> VerifyFindings::AsFinding(const WorkStatus& status) {
    if (status.result != WorkResult::Failure && status.result != WorkResult::FatalError) return nullptr;
    auto data = std::dynamic_pointer_cast<const TransferStatusData>(status.data);
    if (!data || data->ToTransferError() != TransferError::ChecksumMismatch) return nullptr;
    return data;
}

void VerifyFindings::Add(std::size_t fileIndex, std::uint64_t offset, std::shared_ptr<const TransferStatusData> data) {
    std::lock_guard lock(mutex_);
    found_.emplace(std::make_pair(fileIndex, offset), std::move(data));
}

bool VerifyFindings::Empty() const {
    std::lock_guard lock(mutex_);
    return found_.empty();
}

std::vector<std::shared_ptr<const TransferStatusData>> VerifyFindings::Ordered() const {
    std::lock_guard lock(mutex_);
    std::vector<std::shared_ptr<const TransferStatusData>> ordered;
    ordered.reserve(found_.size());
    for (const auto& [where, data] : found_)
        ordered.push_back(data);
    return ordered;
}

}  // namespace vrexa
