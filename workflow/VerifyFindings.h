#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace vrexa {

class TransferStatusData;
class WorkStatus;

// What a check of a package on disk found wrong, collected while the check
// goes on, so that one run names every bad file and chunk instead of the
// first that happened to finish. Shared by the works of one check; their
// threads add to it at the same time.
class VerifyFindings {
public:
    // A file that is missing, unreadable or of another size is found at
    // offset 0; a chunk at its first byte. The same place found again (a step
    // run once more after a retry) keeps its first account.
    // The account of a fault in the package on disk (a mismatch, a missing
    // or shortened file) that the check records and goes on past; null for
    // any other outcome, which ends or suspends the check as usual.
    static std::shared_ptr<const TransferStatusData> AsFinding(const WorkStatus& status);

    void Add(std::size_t fileIndex, std::uint64_t offset, std::shared_ptr<const TransferStatusData> data);
    bool Empty() const;
    // In package order: by file, then by offset.
    std::vector<std::shared_ptr<const TransferStatusData>> Ordered() const;

private:
    mutable std::mutex mutex_;
    std::map<std::pair<std::size_t, std::uint64_t>, std::shared_ptr<const TransferStatusData>> found_;
};

}  // namespace vrexa
