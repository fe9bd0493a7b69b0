#pragma once

#include <cstddef>
#include <memory>

#include "work/LazyParallelWork.h"
#include "work/TransferWork.h"

namespace vrexa {

class FileManifest;
class TransferSharedFileData;
class VerifyFindings;

// Checks the chunks of one open file, in chunk order, up to parallelItems at
// a time. A chunk that differs is recorded in findings and the others are
// still checked; without findings, the first one ends it.
class LazyParallelVerifyMultipleChunksWork : public TransferWork, public LazyParallelWork {
public:
    LazyParallelVerifyMultipleChunksWork(std::shared_ptr<TransferWorkInterface> transfer,
                                         std::shared_ptr<const FileManifest> fileManifest,
                                         std::shared_ptr<TransferSharedFileData> fileData,
                                         std::shared_ptr<VerifyFindings> findings = nullptr, std::size_t fileIndex = 0);

    // "name", "transferId", then the file's keys.
    void Describe(boost::property_tree::ptree& tree) const override;
    std::shared_ptr<Work> CreateNextChild() override;
    void OnWorkComplete(std::shared_ptr<Work> child, const WorkStatus& status) override;

private:
    const std::shared_ptr<const FileManifest> fileManifest_;
    const std::shared_ptr<TransferSharedFileData> fileData_;
    const std::shared_ptr<VerifyFindings> findings_;
    const std::size_t fileIndex_;
};

}  // namespace vrexa
