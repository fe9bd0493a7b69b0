#include "workflow/VerifyFindingsData.h"

#include <stdexcept>

namespace vrexa {

VerifyFindingsData::VerifyFindingsData(std::vector<std::shared_ptr<const TransferStatusData>> findings)
    : findings_(std::move(findings)) {
    if (findings_.empty()) throw std::logic_error("VerifyFindingsData constructed without findings");
}

std::vector<TransferErrorFacts> VerifyFindingsData::Findings() const {
    std::vector<TransferErrorFacts> facts;
    facts.reserve(findings_.size());
    for (const auto& finding : findings_)
        facts.push_back(finding->Facts());
    return facts;
}

}  // namespace vrexa
