#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "http/RequestObserver.h"

namespace vrexa::cli {

// Watches the engine's HTTP exchanges for the user: with verbose, one line
// on the error stream for each ("GET http://h/p bytes 0-16383: HTTP 206,
// 16384 bytes in 3 ms"); and, for the side services it is told of, what the
// program is waiting for once an exchange with one has taken a while
// ("Waiting for the location service at h").
class RequestWatcher : public http::RequestObserver {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    RequestWatcher(std::ostream& errors, bool verbose, Clock clock = &std::chrono::steady_clock::now);

    // Exchanges whose URL begins with prefix are with a side service; while
    // one has lasted at least `after`, Waiting() says `note` followed by the
    // service's host ("Waiting for the location service at"). The first
    // service watched that is waited for is named: watch the one a transfer
    // cannot go on without first.
    void Watch(const std::string& prefix, const std::string& note,
               std::chrono::milliseconds after = std::chrono::seconds(1));
    // The note of the first service watched with an exchange that has lasted
    // its time; empty when there is none.
    std::string Waiting() const;

    void OnBegin(const http::RequestParams& params) override;
    void OnEnd(const http::RequestParams& params, const http::RequestStatus& status) override;

private:
    struct Side {
        std::string prefix;
        std::string note;  // with the host
        std::chrono::milliseconds after;
    };
    struct Flight {
        std::chrono::steady_clock::time_point began;
        const Side* side;  // null: not with a side service
    };

    std::ostream& errors_;
    const bool verbose_;
    const Clock clock_;
    mutable std::mutex mutex_;
    std::vector<Side> sides_;  // set up before the first exchange
    // By the request's own parameters, which live as long as the exchange.
    std::map<const http::RequestParams*, Flight> inFlight_;
};

// "GET http://h/p bytes 0-16383: HTTP 206, 16384 bytes in 3 ms", or for an
// exchange without an answer "GET http://h/p: Could not resolve host: h
// (libcurl error 6), 0 bytes in 2 ms". elapsed in milliseconds.
std::string DescribeExchange(const http::RequestParams& params, const http::RequestStatus& status,
                             std::chrono::milliseconds elapsed);

}  // namespace vrexa::cli
