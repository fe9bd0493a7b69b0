#pragma once

#include "http/RequestParams.h"
#include "http/RequestStatus.h"

namespace vrexa::http {

// Told of every exchange a request factory's requests make, on the thread
// that performs it: when it begins and how it ended. For a program that shows
// its user what it is doing; it must return quickly and never call back into
// the request. Requests made without one pay nothing.
class RequestObserver {
public:
    virtual ~RequestObserver() = default;
    virtual void OnBegin(const RequestParams& params) = 0;
    virtual void OnEnd(const RequestParams& params, const RequestStatus& status) = 0;
};

}  // namespace vrexa::http
