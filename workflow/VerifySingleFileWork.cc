#include "workflow/VerifySingleFileWork.h"

#include <boost/property_tree/ptree.hpp>

#include "manifest/FileManifest.h"
#include "transfer/TransferWorkInterface.h"
#include "workflow/FileWorks.h"
#include "workflow/LazyParallelVerifyMultipleChunksWork.h"
#include "workflow/LogRoutes.h"
#include "workflow/TransferSharedFileData.h"
#include "workflow/VerifyFindings.h"

namespace vrexa {

namespace {

// A file that is missing or of another size is something the check found,
// not the end of the check: it ends this file with Failure, which the files
// work records before it goes on. (The workflow ends at the first
// FatalError of any work, wherever it is in the tree.)
class OpenFileToCheckWork : public OpenExistingFileWork {
public:
    using OpenExistingFileWork::OpenExistingFileWork;
    WorkStatus ExecuteTask() override {
        WorkStatus status = OpenExistingFileWork::ExecuteTask();
        if (status.result == WorkResult::FatalError && VerifyFindings::AsFinding(status)) {
            status.result = WorkResult::Failure;
        }
        return status;
    }
};

}  // namespace

VerifySingleFileWork::VerifySingleFileWork(std::shared_ptr<TransferWorkInterface> transfer,
                                           std::shared_ptr<const FileManifest> fileManifest,
                                           std::shared_ptr<VerifyFindings> findings, std::size_t fileIndex)
    : TransferWork(std::move(transfer)),
      SequentialWork(3),
      fileIndex_(fileIndex),
      fileData_(std::make_shared<TransferSharedFileData>(fileManifest->GetPath(), fileManifest->GetSize())) {
    AddLogCompleteRoute(*this, this->transfer_->GetBehavior(), true);
    if (findings) {
        AddChild(std::make_shared<OpenFileToCheckWork>(this->transfer_, fileData_));
    } else {
        AddChild(std::make_shared<OpenExistingFileWork>(this->transfer_, fileData_));
    }
    if (fileManifest->GetSize() != 0) {
        AddChild(std::make_shared<LazyParallelVerifyMultipleChunksWork>(this->transfer_, fileManifest, fileData_,
                                                                        std::move(findings), fileIndex));
    }
    AddChild(std::make_shared<CloseFileWork>(this->transfer_, fileData_));
}

void VerifySingleFileWork::Describe(boost::property_tree::ptree& tree) const {
    tree.put("name", "VerifySingleFileWork");
    DescribeTransfer(tree, true);
    fileData_->Describe(tree);
}

}  // namespace vrexa
