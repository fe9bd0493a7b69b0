#pragma once

#include <boost/property_tree/ptree_fwd.hpp>

#include "http/RequestStatus.h"
#include "http/State.h"
#include "transfer/TransferError.h"
#include "transfer/TransferStatus.h"

namespace vrexa {

// The transfer error an HTTP exchange that ended in state reports. Success and
// an abort are no error; states that cannot be a final outcome (Ready,
// Running) and values outside the table are Unknown.
TransferError TransferErrorFromState(http::State state);

// What a failed request tells a person: its URL, response code, and
// libcurl's result and words.
TransferErrorFacts RequestFacts(const http::RequestStatus& status);

// Where a request went and how it failed, as every analytics document about
// a request ends: "ip", "proxyConfig", "proxyUrl", "errorSummary",
// "errorDetails", in that order.
void DescribeRequestEnd(boost::property_tree::ptree& tree, const http::RequestStatus& status);

}  // namespace vrexa
