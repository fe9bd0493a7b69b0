#include "http/RoundRobinRequestPool.h"

#include <algorithm>
#include <string_view>

namespace vrexa::http {

void RoundRobinRequestPool::Add(std::shared_ptr<Request> request, bool available) {
    std::lock_guard lock(mutex_);
    const bool inserted = all_.insert(request).second;
    if (inserted && available) {
        MakeAvailable(request);
    }
}

void RoundRobinRequestPool::Release(std::shared_ptr<Request> request) {
    std::lock_guard lock(mutex_);
    if (all_.count(request) != 0) {
        MakeAvailable(request);
    }
}

void RoundRobinRequestPool::MakeAvailable(const std::shared_ptr<Request>& request) {
    if (!available_.insert(request).second) {
        return;
    }
    try {
        queue_.push_back(request);
    } catch (...) {
        available_.erase(request);
        throw;
    }
}

void RoundRobinRequestPool::Requeue(const std::shared_ptr<Request>& request) noexcept {
    try {
        queue_.push_front(request);
    } catch (...) {
        // With no room to queue it, the pool forgets it: never a request known
        // but neither idle nor lent.
        all_.erase(request);
        return;
    }
    try {
        available_.insert(request);
    } catch (...) {
        queue_.pop_front();
        all_.erase(request);
    }
}

namespace {

// "scheme://host:port" of a URL, as written; the whole URL when it has no
// path. Connections are kept per origin, so that is what reuse matches on.
std::string_view Origin(std::string_view url) {
    const std::size_t scheme = url.find("://");
    const std::size_t path = url.find_first_of("/?#", scheme == std::string_view::npos ? 0 : scheme + 3);
    return url.substr(0, path);
}

}  // namespace

std::deque<std::shared_ptr<Request>>::iterator RoundRobinRequestPool::Preferred(const std::string& url) {
    const std::string_view origin = Origin(url);
    const auto same = std::find_if(queue_.begin(), queue_.end(), [&](const std::shared_ptr<Request>& request) {
        return Origin(request->GetParams().url) == origin;
    });
    if (same != queue_.end()) {
        return same;
    }
    return all_.size() < handlesKept_ ? queue_.end() : queue_.begin();
}

std::shared_ptr<Request> RoundRobinRequestPool::Acquire(const RequestParams& params, std::shared_ptr<Proxy> proxy) {
    std::lock_guard lock(mutex_);
    // A request released while it was still performing refuses its reset; the
    // pool forgets it and tries the next idle one.
    while (!queue_.empty()) {
        const auto preferred = Preferred(params.url);
        if (preferred == queue_.end()) {
            return nullptr;
        }
        std::shared_ptr<Request> request = std::move(*preferred);
        queue_.erase(preferred);
        available_.erase(request);
        bool rearmed = false;
        try {
            rearmed = request->Reset(params, proxy);
        } catch (...) {
            // The failure is the caller's (a proxy that cannot answer for its URL);
            // the request stays idle, first in line, rather than lent to nobody.
            Requeue(request);
            throw;
        }
        if (rearmed) {
            return request;
        }
        all_.erase(request);
    }
    return nullptr;
}

}  // namespace vrexa::http
