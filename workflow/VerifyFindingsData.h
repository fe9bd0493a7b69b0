#pragma once

#include <memory>
#include <string>
#include <vector>

#include "transfer/TransferStatusData.h"

namespace vrexa {

// The outcome of a check that found more than nothing: it speaks as the
// first finding (in package order) does, so that status texts, logs and
// analytics read as for a check that stopped there, and it carries every
// finding for a program that lists them all.
class VerifyFindingsData : public TransferStatusData {
public:
    // findings: at least one, in package order.
    explicit VerifyFindingsData(std::vector<std::shared_ptr<const TransferStatusData>> findings);

    TransferError ToTransferError() const override { return First().ToTransferError(); }
    void Describe(boost::property_tree::ptree& tree) const override { First().Describe(tree); }
    std::string ToString() const override { return First().ToString(); }
    std::string Explain() const override { return First().Explain(); }
    TransferErrorFacts Facts() const override { return First().Facts(); }
    std::vector<TransferErrorFacts> Findings() const override;

    const TransferStatusData& First() const { return *findings_.front(); }
    const std::vector<std::shared_ptr<const TransferStatusData>>& All() const { return findings_; }

private:
    std::vector<std::shared_ptr<const TransferStatusData>> findings_;
};

}  // namespace vrexa
