#include "workflow/LazyParallelVerifyMultipleChunksWork.h"

#include <algorithm>

#include <boost/property_tree/ptree.hpp>

#include "manifest/FileManifest.h"
#include "transfer/TransferWorkInterface.h"
#include "workflow/ChunkBounds.h"
#include "workflow/LogRoutes.h"
#include "workflow/MapAndVerifyChunkWork.h"
#include "workflow/TransferSharedFileData.h"
#include "workflow/TransferSharedMapData.h"
#include "workflow/VerifyFindings.h"

namespace vrexa {

LazyParallelVerifyMultipleChunksWork::LazyParallelVerifyMultipleChunksWork(
    std::shared_ptr<TransferWorkInterface> transfer, std::shared_ptr<const FileManifest> fileManifest,
    std::shared_ptr<TransferSharedFileData> fileData, std::shared_ptr<VerifyFindings> findings, std::size_t fileIndex)
    : TransferWork(transfer),
      LazyParallelWork(static_cast<unsigned>(std::max(1, transfer->GetBehavior().parallelItems))),
      fileManifest_(std::move(fileManifest)),
      fileData_(std::move(fileData)),
      findings_(std::move(findings)),
      fileIndex_(fileIndex) {
    AddLogCompleteRoute(*this, transfer->GetBehavior(), false);
}

void LazyParallelVerifyMultipleChunksWork::Describe(boost::property_tree::ptree& tree) const {
    tree.put("name", "LazyParallelVerifyMultipleChunksWork");
    DescribeTransfer(tree, true);
    fileData_->Describe(tree);
}

std::shared_ptr<Work> LazyParallelVerifyMultipleChunksWork::CreateNextChild() {
    const std::optional<ChunkBounds> chunk = ChunkAt(*fileManifest_, fileData_->fileSize, nextIndex_);
    if (!chunk) {
        return nullptr;
    }
    return std::make_shared<MapAndVerifyChunkWork>(transfer_, fileData_, chunk->lower, chunk->upper, chunk->checksum,
                                                   chunk->sha256);
}

void LazyParallelVerifyMultipleChunksWork::OnWorkComplete(std::shared_ptr<Work> child, const WorkStatus& status) {
    auto chunk = std::dynamic_pointer_cast<MapAndVerifyChunkWork>(child);
    if (findings_ && chunk) {
        if (std::shared_ptr<const TransferStatusData> finding = VerifyFindings::AsFinding(status)) {
            findings_->Add(fileIndex_, chunk->GetMapData()->lowerBound, std::move(finding));
            // The sequence stopped before its release step; the finding
            // outlives the chunk's work, its view must not. A check never
            // writes, so there is nothing to flush.
            chunk->GetMapData()->TakeWindow();
            return LazyParallelWork::OnWorkComplete(std::move(child), WorkStatus(WorkResult::Success, nullptr));
        }
    }
    LazyParallelWork::OnWorkComplete(std::move(child), status);
}

}  // namespace vrexa
