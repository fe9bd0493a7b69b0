#pragma once

#include <memory>

#include "work/LazyParallelWork.h"
#include "work/TransferWork.h"

namespace vrexa {

class PackageManifest;
class VerifyFindings;

// Checks the package's files, every file in document order, up to
// parallelItems at a time and a new one each time one finishes. A file or
// chunk that does not match is recorded and the check goes on; once every
// file is checked, the findings end it with FatalError (VerifyFindingsData).
class LazyParallelVerifyMultipleFilesWork : public TransferWork, public LazyParallelWork {
public:
    // Throws std::logic_error when the package has no files (a lazy work that
    // makes nothing would never finish).
    explicit LazyParallelVerifyMultipleFilesWork(std::shared_ptr<TransferWorkInterface> transfer);

    // "name", "transferId".
    void Describe(boost::property_tree::ptree& tree) const override;
    std::shared_ptr<Work> CreateNextChild() override;
    // A file's fault is recorded and counts as a finished file.
    void OnWorkComplete(std::shared_ptr<Work> child, const WorkStatus& status) override;
    Progress ComputeProgress(const std::shared_ptr<Work>& child, const WorkStatus& status) override;

private:
    const std::shared_ptr<PackageManifest> package_;
    const std::shared_ptr<VerifyFindings> findings_;
};

}  // namespace vrexa
