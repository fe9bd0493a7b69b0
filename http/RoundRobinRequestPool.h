#pragma once

#include <deque>
#include <mutex>
#include <set>

#include "http/RequestPool.h"

namespace vrexa::http {

// Reuses the request that has been idle longest: released requests go to the
// back of the queue, Acquire takes from the front, so every pooled handle is
// used in turn. No size limit: the pool grows to the most requests lent at once.
//
// Among the idle requests, one last armed for the same origin (scheme, host
// and port) is taken first, the longest idle of them: its handle may still
// hold an open connection to that server, and a new one costs a round trip
// more (two with TLS) on a distant node. When none is idle, the pool makes
// room for a new request (Acquire gives nothing) while it knows fewer than
// its handles to keep; from then on the longest idle of all goes. With as
// many requests lent as there are threads, the one idle request is seldom
// the right one, and a new connection per request is what reuse avoids.
class RoundRobinRequestPool : public RequestPool {
public:
    // Requests known before an idle one of another origin is re-armed: a few
    // per node for a download's nodes, each holding one open connection.
    static constexpr std::size_t kHandlesKept = 32;

    // handlesKept 0: the longest idle request goes whenever none of the same
    // origin is idle.
    explicit RoundRobinRequestPool(std::size_t handlesKept = kHandlesKept) : handlesKept_(handlesKept) {}

    void Add(std::shared_ptr<Request> request, bool available) override;
    std::shared_ptr<Request> Acquire(const RequestParams& params, std::shared_ptr<Proxy> proxy) override;
    void Release(std::shared_ptr<Request> request) override;

private:
    void MakeAvailable(const std::shared_ptr<Request>& request);
    // Makes an acquired request idle again at the front of the queue, or forgets
    // it when that fails.
    void Requeue(const std::shared_ptr<Request>& request) noexcept;
    // The idle request Acquire re-arms for url, or the queue's end when it
    // makes room for a new one instead.
    std::deque<std::shared_ptr<Request>>::iterator Preferred(const std::string& url);

    // Recursive: Acquire calls itself to skip a request that refused its reset.
    std::recursive_mutex mutex_;
    // Invariant: a request is in available_ exactly when it is in queue_, and every
    // request in available_ is in all_. Sets are keyed by object identity.
    std::set<std::shared_ptr<Request>> all_;
    std::set<std::shared_ptr<Request>> available_;
    std::deque<std::shared_ptr<Request>> queue_;
    const std::size_t handlesKept_;
};

}  // namespace vrexa::http
