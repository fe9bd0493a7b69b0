#pragma once

#include <cstddef>
#include <memory>

#include "work/SequentialWork.h"
#include "work/TransferWork.h"

namespace vrexa {

class FileManifest;
class TransferSharedFileData;
class VerifyFindings;

// Checks one file on disk: open it as it is (read-only) and compare its size,
// check its chunks (a file of size 0 has none), release it. With findings,
// a chunk that differs is recorded there and the other chunks are still
// checked; without, the first one ends the file.
class VerifySingleFileWork : public TransferWork, public SequentialWork {
public:
    VerifySingleFileWork(std::shared_ptr<TransferWorkInterface> transfer,
                         std::shared_ptr<const FileManifest> fileManifest,
                         std::shared_ptr<VerifyFindings> findings = nullptr, std::size_t fileIndex = 0);

    // "name", "transferId", then "filePath" and "fileSize".
    void Describe(boost::property_tree::ptree& tree) const override;

    const std::shared_ptr<TransferSharedFileData>& GetFileData() const { return fileData_; }
    // The file's place in the package.
    std::size_t GetFileIndex() const { return fileIndex_; }

private:
    const std::size_t fileIndex_;
    const std::shared_ptr<TransferSharedFileData> fileData_;
};

}  // namespace vrexa
