#include "tools/vrexa/RequestWatcher.h"

#include <gtest/gtest.h>

#include <sstream>

namespace vrexa::cli::request_watcher_test {
namespace {

using std::chrono::milliseconds;

http::RequestStatus Answered(std::int32_t code, std::uint64_t bytes, http::State state = http::State::Succeeded) {
    http::RequestStatus status;
    status.state = state;
    status.responseCode = code;
    status.bytes = bytes;
    return status;
}

TEST(RequestWatcherTest, EachExchangeIsOneLineWithMethodUrlRangeOutcomeBytesAndTime) {
    http::RequestParams chunk("http://n1:8080/packages/k1/v1/data.bin", nullptr);
    chunk.rangeFirst = 16384;
    chunk.rangeLast = 32767;
    http::RequestParams manifest("http://m:80/manifests/k1/current.xml", nullptr);
    http::RequestParams post("http://a:81/events", nullptr);
    post.method = http::RequestMethod::Post;
    http::RequestParams tail("http://n1:8080/f", nullptr);
    tail.rangeFirst = 100;
    http::RequestStatus unresolved;
    unresolved.state = http::State::ResolveError;
    unresolved.curlCode = 6;
    unresolved.errorDetail = "Could not resolve host: m";
    http::RequestStatus timedOut;
    timedOut.state = http::State::Timeout;
    timedOut.curlCode = 28;
    const struct {
        const char* name;
        const http::RequestParams& params;
        http::RequestStatus status;
        std::string line;
    } cases[] = {
        {"a chunk", chunk, Answered(206, 16384),
         "GET http://n1:8080/packages/k1/v1/data.bin bytes 16384-32767: HTTP 206, 16384 bytes in 12 ms"},
        {"a whole document", manifest, Answered(200, 900),
         "GET http://m:80/manifests/k1/current.xml: HTTP 200, 900 bytes in 12 ms"},
        {"a refusal", manifest, Answered(404, 0, http::State::ClientError),
         "GET http://m:80/manifests/k1/current.xml: HTTP 404 (ClientError), 0 bytes in 12 ms"},
        {"a post", post, Answered(200, 2), "POST http://a:81/events: HTTP 200, 2 bytes in 12 ms"},
        {"to the end", tail, Answered(206, 5), "GET http://n1:8080/f bytes 100-: HTTP 206, 5 bytes in 12 ms"},
        {"no answer, libcurl's words", manifest, unresolved,
         "GET http://m:80/manifests/k1/current.xml: Could not resolve host: m (libcurl error 6), 0 bytes in 12 ms"},
        {"no answer, the code's words", manifest, timedOut,
         "GET http://m:80/manifests/k1/current.xml: Timeout was reached (libcurl error 28), 0 bytes in 12 ms"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DescribeExchange(c.params, c.status, milliseconds(12)), c.line) << c.name;
}

class RequestWatcherClockTest : public ::testing::Test {
protected:
    std::chrono::steady_clock::time_point now_{};
    std::ostringstream errors_;
    RequestWatcher::Clock clock_ = [this] { return now_; };
};

TEST_F(RequestWatcherClockTest, VerboseListsEveryExchangeWhenItEndsAndQuietListsNone) {
    for (const bool verbose : {true, false}) {
        std::ostringstream errors;
        RequestWatcher watcher(errors, verbose, clock_);
        http::RequestParams first("http://n1/a", nullptr);
        http::RequestParams second("http://n2/b", nullptr);
        watcher.OnBegin(first);
        watcher.OnBegin(second);
        now_ += milliseconds(30);
        watcher.OnEnd(second, Answered(200, 1));
        now_ += milliseconds(10);
        watcher.OnEnd(first, Answered(200, 2));
        EXPECT_EQ(errors.str(), verbose ? "vrexa: GET http://n2/b: HTTP 200, 1 bytes in 30 ms\n"
                                          "vrexa: GET http://n1/a: HTTP 200, 2 bytes in 40 ms\n"
                                        : "");
    }
}

// A side service is named only once an exchange with it has lasted a while,
// and no longer once it ended; the first watched is named before the others;
// other exchanges are never waited for.
TEST_F(RequestWatcherClockTest, ASideServiceIsNamedOnceItTakesAWhile) {
    RequestWatcher watcher(errors_, false, clock_);
    watcher.Watch("http://geo:9/geo-location", "Waiting for the location service at", milliseconds(1000));
    watcher.Watch("http://geo:9", "Sending the report to", milliseconds(1000));
    http::RequestParams chunk("http://n1/a", nullptr);
    http::RequestParams geo("http://geo:9/geo-location", nullptr);
    http::RequestParams report("http://geo:9/events", nullptr);
    watcher.OnBegin(chunk);
    now_ += milliseconds(5000);
    EXPECT_EQ(watcher.Waiting(), "");
    watcher.OnBegin(report);
    now_ += milliseconds(500);
    watcher.OnBegin(geo);
    now_ += milliseconds(499);
    EXPECT_EQ(watcher.Waiting(), "");
    now_ += milliseconds(1);
    EXPECT_EQ(watcher.Waiting(), "Sending the report to geo:9");
    now_ += milliseconds(500);
    EXPECT_EQ(watcher.Waiting(), "Waiting for the location service at geo:9");
    watcher.OnEnd(geo, Answered(200, 40));
    EXPECT_EQ(watcher.Waiting(), "Sending the report to geo:9");
    watcher.OnEnd(report, Answered(200, 0));
    EXPECT_EQ(watcher.Waiting(), "");
    EXPECT_EQ(errors_.str(), "");
}

}  // namespace
}  // namespace vrexa::cli::request_watcher_test
