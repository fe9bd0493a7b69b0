#include "tools/vrexa/RequestWatcher.h"

#include <curl/curl.h>

namespace vrexa::cli {
namespace {

// "h:port" of "http://h:port/path"; the whole text when it has no scheme.
std::string Authority(const std::string& url) {
    const std::size_t scheme = url.find("://");
    const std::size_t start = scheme == std::string::npos ? 0 : scheme + 3;
    const std::size_t end = url.find_first_of("/?#", start);
    return url.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

}  // namespace

std::string DescribeExchange(const http::RequestParams& params, const http::RequestStatus& status,
                             std::chrono::milliseconds elapsed) {
    std::string text = params.method == http::RequestMethod::Post ? "POST " : "GET ";
    text += status.url.empty() ? params.url : status.url;
    if (params.rangeFirst != 0 || params.rangeLast != http::RequestParams::kOpenEnd) {
        text += " bytes " + std::to_string(params.rangeFirst) + "-" +
                (params.rangeLast == http::RequestParams::kOpenEnd ? std::string() : std::to_string(params.rangeLast));
    }
    text += ": ";
    if (status.responseCode != 0) {
        text += "HTTP " + std::to_string(status.responseCode);
    } else if (status.curlCode != 0) {
        text += (status.errorDetail.empty() ? std::string(curl_easy_strerror(static_cast<CURLcode>(status.curlCode)))
                                            : status.errorDetail) +
                " (libcurl error " + std::to_string(status.curlCode) + ")";
    } else {
        text += std::string("no answer (") + http::StateName(status.state) + ")";
    }
    if (status.responseCode != 0 && status.state != http::State::Succeeded) {
        text += std::string(" (") + http::StateName(status.state) + ")";
    }
    return text + ", " + std::to_string(status.bytes) + " bytes in " + std::to_string(elapsed.count()) + " ms";
}

RequestWatcher::RequestWatcher(std::ostream& errors, bool verbose, Clock clock)
    : errors_(errors), verbose_(verbose), clock_(std::move(clock)) {}

void RequestWatcher::Watch(const std::string& prefix, const std::string& note, std::chrono::milliseconds after) {
    if (prefix.empty()) return;
    std::lock_guard lock(mutex_);
    sides_.push_back({prefix, note + " " + Authority(prefix), after});
}

std::string RequestWatcher::Waiting() const {
    std::lock_guard lock(mutex_);
    const auto now = clock_();
    const Side* first = nullptr;
    for (const auto& [params, flight] : inFlight_) {
        if (flight.side == nullptr || now - flight.began < flight.side->after) continue;
        if (first == nullptr || flight.side < first) first = flight.side;
    }
    return first == nullptr ? std::string() : first->note;
}

void RequestWatcher::OnBegin(const http::RequestParams& params) {
    const Side* side = nullptr;
    std::lock_guard lock(mutex_);
    for (const Side& candidate : sides_) {
        if (params.url.compare(0, candidate.prefix.size(), candidate.prefix) == 0) {
            side = &candidate;
            break;
        }
    }
    // Without verbose only the side services' exchanges are kept track of.
    if (side == nullptr && !verbose_) return;
    inFlight_[&params] = {clock_(), side};
}

void RequestWatcher::OnEnd(const http::RequestParams& params, const http::RequestStatus& status) {
    std::lock_guard lock(mutex_);
    const auto found = inFlight_.find(&params);
    if (found == inFlight_.end()) return;
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(clock_() - found->second.began);
    inFlight_.erase(found);
    // Under the lock, so that lines from several threads never mix.
    if (verbose_) errors_ << "vrexa: " << DescribeExchange(params, status, elapsed) << '\n' << std::flush;
}

}  // namespace vrexa::cli
