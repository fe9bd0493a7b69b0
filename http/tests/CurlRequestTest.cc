#include "http/CurlRequest.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <limits>
#include <future>
#include <optional>
#include <set>
#include <sstream>
#include <thread>

#include "http/BoundedDataWriter.h"
#include "http/CurlRequestFactory.h"
#include "http/ManualProxy.h"
#include "http/RateLimiter.h"
#include "http/RoundRobinSessionFactory.h"
#include "http/Session.h"
#include "http/StringstreamWriter.h"
#include "http/posix/ProxyFactoryImpl.h"
#include "http/tests/TestWriters.h"
#include "tests/support/Eventually.h"
#include "tests/support/TestHttpServer.h"

namespace vrexa::http::curl_request_test {
namespace {

using testing::CollectingWriter;
using testing::MemoryBoundedData;
using testsupport::Eventually;
using testsupport::Fault;
using testsupport::TestHttpServer;

// 1000 bytes with a recognisable pattern, so a wrong offset shows.
std::string Pattern(std::size_t size = 1000) {
    std::string text;
    for (std::size_t i = 0; text.size() < size; ++i)
        text += std::to_string(i) + ",";
    text.resize(size);
    return text;
}

// A loopback listener that never accepts, its backlog already full: a connection
// attempt to it stays in the connecting phase until the client gives up.
class UnansweredListener {
public:
    UnansweredListener() {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listener_, 0) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            throw std::runtime_error("unanswered listener: cannot listen");
        }
        port_ = ntohs(address.sin_port);
        // One connection fills a backlog of 0; the next one is never answered.
        filler_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (::connect(filler_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            throw std::runtime_error("unanswered listener: cannot fill the backlog");
        }
    }
    ~UnansweredListener() {
        ::close(filler_);
        ::close(listener_);
    }

    std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

    // Connection attempts to the port waiting for an answer (SYN sent).
    int Waiting() const {
        std::ifstream table("/proc/net/tcp");
        std::string line;
        std::getline(table, line);
        int waiting = 0;
        while (std::getline(table, line)) {
            unsigned slot = 0, localAddress = 0, localPort = 0, remoteAddress = 0, remotePort = 0, state = 0;
            if (std::sscanf(line.c_str(), " %u: %X:%X %X:%X %X", &slot, &localAddress, &localPort, &remoteAddress,
                            &remotePort, &state) == 6 &&
                remotePort == port_ && state == 2) {
                ++waiting;
            }
        }
        return waiting;
    }

private:
    int listener_ = -1;
    int filler_ = -1;
    std::uint16_t port_ = 0;
};

// Reports more bytes taken than it was offered.
class OverclaimingWriter : public WriteCallback {
public:
    RequestStatus Write(const char*, std::size_t size) override {
        RequestStatus result;
        result.state = State::Succeeded;
        result.bytes = size * 2;
        return result;
    }
};

class CurlRequestTest : public ::testing::Test {
protected:
    void SetUp() override { server_.SetBody("/file", Pattern()); }

    RequestParams Params(const std::string& path, WriteCallback* writer) {
        RequestParams params(server_.Url(path), writer);
        return params;
    }

    // Runs Perform on another thread and returns its future.
    static std::future<RequestStatus> PerformAsync(CurlRequest& request) {
        return std::async(std::launch::async, [&request] { return request.Perform(); });
    }

    TestHttpServer server_;
    CollectingWriter writer_;
};

TEST_F(CurlRequestTest, GetDeliversTheBodyAndReportsTheExchange) {
    CurlRequest request(Params("/file", &writer_), std::make_shared<EmptyProxy>());
    EXPECT_EQ(request.GetStatus().state, State::Ready);

    const RequestStatus status = request.Perform();

    EXPECT_EQ(status.state, State::Succeeded);
    EXPECT_EQ(status.responseCode, 200);
    EXPECT_EQ(status.bytes, 1000u);
    EXPECT_EQ(status.primaryIp, "127.0.0.1");
    EXPECT_EQ(status.errorMessage, "");
    EXPECT_EQ(status.proxyUrl, "");
    EXPECT_LE(status.firstByteTimeMs, status.totalTimeMs);
    EXPECT_EQ(writer_.Body(), Pattern());

    const auto requests = server_.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].Header("User-Agent"), "Quenlar Vrexa TransferService 1.3.4");
    EXPECT_EQ(requests[0].Header("Content-Type"), std::nullopt);
    EXPECT_EQ(requests[0].Header("Accept-Encoding"), std::nullopt);
}

TEST_F(CurlRequestTest, RangeFieldsBecomeTheRangeHeaderAndSelectTheBytes) {
    constexpr std::uint64_t open = RequestParams::kOpenEnd;
    struct Case {
        std::uint64_t first;
        std::uint64_t last;
        std::optional<std::string> header;
        std::size_t bodyFirst;
        std::size_t bodyLength;
    };
    const Case cases[] = {
        {0, open, std::nullopt, 0, 1000},       {100, open, "bytes=100-18446744073709551615", 100, 900},
        {0, 99, "bytes=0-99", 0, 100},          {999, 999, "bytes=999-999", 999, 1},
        {990, 5000, "bytes=990-5000", 990, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.header.value_or("no range"));
        server_.ClearRequests();
        CollectingWriter writer;
        RequestParams params = Params("/file", &writer);
        params.rangeFirst = c.first;
        params.rangeLast = c.last;
        params.acceptEncoding = "gzip";  // never asked for together with a range

        const RequestStatus status = CurlRequest(params, nullptr).Perform();

        EXPECT_EQ(status.state, State::Succeeded);
        EXPECT_EQ(writer.Body(), Pattern().substr(c.bodyFirst, c.bodyLength));
        const auto requests = server_.Requests();
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].Header("Range"), c.header);
        EXPECT_EQ(requests[0].Header("Accept-Encoding").has_value(), !c.header.has_value());
    }
}

TEST_F(CurlRequestTest, PostSendsItsBodyWithTheContentType) {
    struct Case {
        std::optional<std::string> contentType;
        std::string expected;
    };
    const Case cases[] = {
        {std::nullopt, "application/x-www-form-urlencoded"},
        {"application/json", "application/json"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        server_.ClearRequests();
        RequestParams params = Params("/file", &writer_);
        params.method = RequestMethod::Post;
        params.body = std::string("{\"a\":\"1\"}\0tail", 14);
        if (c.contentType) params.contentType = *c.contentType;

        EXPECT_EQ(CurlRequest(params, nullptr).Perform().state, State::Succeeded);

        const auto requests = server_.Requests();
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].method, "POST");
        EXPECT_EQ(requests[0].Header("Content-Type"), c.expected);
        EXPECT_EQ(requests[0].body, params.body);
    }
}

TEST_F(CurlRequestTest, ErrorResponsesEndInTheirStateWithoutBody) {
    struct Case {
        int status;
        State state;
        std::string message;
    };
    const Case cases[] = {
        {404, State::ClientError, "libcurl error 22 (HTTP 404)"},
        {403, State::ClientError, "libcurl error 22 (HTTP 403)"},
        {500, State::ServerError, "libcurl error 22 (HTTP 500)"},
        {503, State::ServerError, "libcurl error 22 (HTTP 503)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        server_.SetFault("/file", Fault().Status(c.status).Times(1));
        CollectingWriter writer;

        const RequestStatus status = CurlRequest(Params("/file", &writer), nullptr).Perform();

        EXPECT_EQ(status.state, c.state);
        EXPECT_EQ(status.responseCode, c.status);
        EXPECT_EQ(status.errorMessage, c.message);
        EXPECT_NE(status.errorDetail, "");
        EXPECT_EQ(status.curlCode, CURLE_HTTP_RETURNED_ERROR);
        EXPECT_EQ(status.url, Params("/file", &writer).url);
        EXPECT_EQ(status.bytes, 0u);
        EXPECT_EQ(writer.Body(), "");
    }
}

TEST_F(CurlRequestTest, RangePastTheEndIsRefusedByTheServer) {
    RequestParams params = Params("/file", &writer_);
    params.rangeFirst = 1000;
    const RequestStatus status = CurlRequest(params, nullptr).Perform();
    EXPECT_EQ(status.state, State::ClientError);
    EXPECT_EQ(status.responseCode, 416);
    EXPECT_EQ(writer_.Body(), "");
}

TEST_F(CurlRequestTest, UnusableAddressesEndWithoutResponse) {
    const testsupport::ClosedPort closed;
    struct Case {
        std::string url;
        State state;
    };
    const Case cases[] = {
        {closed.Url("/file"), State::ConnectError},
        {"nosuchscheme://127.0.0.1/file", State::InvalidRequest},
        {"http://", State::InvalidRequest},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        const RequestStatus status = CurlRequest(RequestParams(c.url, &writer_), nullptr).Perform();
        EXPECT_EQ(status.state, c.state);
        EXPECT_EQ(status.responseCode, 0);
        EXPECT_EQ(status.errorMessage.rfind("libcurl error ", 0), 0u) << status.errorMessage;
        EXPECT_NE(status.curlCode, 0);
    }
}

// The URL a status carries may be shown to the user: a password in it never is.
TEST_F(CurlRequestTest, TheStatusNamesTheUrlWithoutItsCredentials) {
    const testsupport::ClosedPort closed;
    const std::string url = closed.Url("/a@b/file");
    const std::string withUser = "http://user:secret@" + url.substr(std::string("http://").size());
    const RequestStatus status = CurlRequest(RequestParams(withUser, &writer_), nullptr).Perform();
    EXPECT_EQ(status.url, "http://***@" + url.substr(std::string("http://").size()));
    EXPECT_EQ(status.curlCode, CURLE_COULDNT_CONNECT);
    EXPECT_NE(status.errorDetail, "");
}

TEST_F(CurlRequestTest, AbortBeforePerformSendsNothing) {
    CurlRequest request(Params("/file", &writer_), nullptr);
    request.Abort();
    EXPECT_EQ(request.Perform().state, State::Aborted);
    EXPECT_TRUE(server_.Requests().empty());
}

TEST_F(CurlRequestTest, AbortDuringAStalledBodyEndsAborted) {
    server_.SetFault("/file", Fault().Stall(100));
    CurlRequest request(Params("/file", &writer_), nullptr);
    auto performed = PerformAsync(request);
    ASSERT_TRUE(writer_.WaitForBytes(100));

    EXPECT_EQ(request.GetStatus().state, State::Running);
    request.Abort();
    const RequestStatus status = performed.get();

    EXPECT_EQ(status.state, State::Aborted);
    EXPECT_EQ(status.bytes, 100u);
    EXPECT_EQ(status.errorMessage, "");
    EXPECT_EQ(status.responseCode, 200);
}

// A rate limiter whose clock stands still until the test lets it run.
class StoppedClockLimiter {
public:
    explicit StoppedClockLimiter(std::uint64_t rate)
        : stoppedAt_(std::chrono::steady_clock::now()),
          limiter_(rate, [this] { return running_ ? std::chrono::steady_clock::now() : stoppedAt_; }) {}
    void Run() { running_ = true; }
    RateLimiter& Get() { return limiter_; }

private:
    const std::chrono::steady_clock::time_point stoppedAt_;
    std::atomic<bool> running_{false};
    RateLimiter limiter_;
};

TEST_F(CurlRequestTest, RateLimiterHoldsTheBodyUntilItsClockAllowsMore) {
    const std::string body = Pattern(300000);
    server_.SetBody("/big", body);
    for (const bool ranged : {true, false}) {
        SCOPED_TRACE(ranged ? "ranged" : "whole");
        StoppedClockLimiter clocked(1000000);
        RateLimiter& limiter = clocked.Get();
        CollectingWriter writer;
        RequestParams params = Params("/big", &writer);
        if (ranged) params.rangeLast = body.size() - 1;
        params.rateLimiter = &limiter;
        CurlRequest request(params, nullptr);
        auto performed = PerformAsync(request);

        // While the clock stands still, what the limiter holds never arrives,
        // however long the request waits.
        ASSERT_TRUE(writer.WaitForBytes(1));
        EXPECT_EQ(performed.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
        EXPECT_LE(writer.Body().size(), limiter.GetBurst() + limiter.GetBlockSize());
        EXPECT_EQ(request.GetStatus().state, State::Running);

        // Once time moves, every byte arrives, in its place, and each one was
        // charged.
        clocked.Run();
        ASSERT_EQ(performed.wait_for(std::chrono::seconds(30)), std::future_status::ready);
        const RequestStatus status = performed.get();
        EXPECT_EQ(status.state, State::Succeeded);
        EXPECT_EQ(status.bytes, body.size());
        EXPECT_TRUE(writer.Body() == body);
        EXPECT_EQ(limiter.GetPassed(), body.size());
    }
}

TEST_F(CurlRequestTest, AbortEndsARequestTheRateLimiterHolds) {
    server_.SetBody("/big", Pattern(300000));
    StoppedClockLimiter clocked(1024);
    RequestParams params = Params("/big", &writer_);
    params.rateLimiter = &clocked.Get();
    CurlRequest request(params, nullptr);
    auto performed = PerformAsync(request);
    // On a clock that stands still, the request, once held, would wait forever.
    ASSERT_TRUE(writer_.WaitForBytes(1));

    request.Abort();
    ASSERT_EQ(performed.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    const RequestStatus status = performed.get();
    EXPECT_EQ(status.state, State::Aborted);
    EXPECT_EQ(status.errorMessage, "");
    EXPECT_EQ(status.bytes, writer_.Body().size());
}

TEST_F(CurlRequestTest, SecondPerformReturnsTheFirstStatus) {
    CurlRequest request(Params("/file", &writer_), nullptr);
    const RequestStatus first = request.Perform();
    const RequestStatus second = request.Perform();
    EXPECT_EQ(second.state, State::Succeeded);
    EXPECT_EQ(second.bytes, first.bytes);
    EXPECT_EQ(second.totalTimeMs, first.totalTimeMs);
    EXPECT_EQ(server_.Requests().size(), 1u);
}

TEST_F(CurlRequestTest, ResetIsRefusedWhileRunningAndRearmsAfterwards) {
    server_.SetFault("/file", Fault().Stall(10).Times(1));
    CurlRequest request(Params("/file", &writer_), nullptr);
    auto performed = PerformAsync(request);
    ASSERT_TRUE(writer_.WaitForBytes(10));

    CollectingWriter second;
    RequestParams other = Params("/file", &second);
    other.rangeFirst = 500;
    EXPECT_FALSE(request.Reset(other, nullptr));
    request.Abort();
    EXPECT_EQ(performed.get().state, State::Aborted);

    ASSERT_TRUE(request.Reset(other, nullptr));
    const RequestStatus reset = request.GetStatus();
    EXPECT_EQ(reset.state, State::Ready);
    EXPECT_EQ(reset.bytes, 0u);
    EXPECT_EQ(reset.responseCode, 0);
    EXPECT_EQ(reset.primaryIp, "");

    const RequestStatus status = request.Perform();
    EXPECT_EQ(status.state, State::Succeeded);
    EXPECT_EQ(status.responseCode, 206);
    EXPECT_EQ(second.Body(), Pattern().substr(500));
}

TEST_F(CurlRequestTest, OneRedirectIsFollowedTwoAreNot) {
    server_.SetBody("/moved", "moved body");
    server_.SetFault("/once", Fault().Redirect("/moved"));
    server_.SetFault("/twice", Fault().Redirect("/once"));

    CollectingWriter once;
    const RequestStatus followed = CurlRequest(Params("/once", &once), nullptr).Perform();
    EXPECT_EQ(followed.state, State::Succeeded);
    EXPECT_EQ(once.Body(), "moved body");

    CollectingWriter twice;
    const RequestStatus refused = CurlRequest(Params("/twice", &twice), nullptr).Perform();
    EXPECT_EQ(refused.state, State::OtherError);
    EXPECT_EQ(refused.errorMessage, "libcurl error 47 (HTTP 302)");
    EXPECT_EQ(twice.Body(), "");
}

TEST_F(CurlRequestTest, TimeLimitsEndAsTimeoutWithCappedTimes) {
    struct Case {
        const char* name;
        Fault fault;
        std::int32_t timeout;
        std::int32_t lowSpeedLimit;
        std::int32_t lowSpeedTime;
        std::string message;
        std::uint64_t bytes;
    };
    const Case cases[] = {
        {"headers delayed", Fault().Delay(3600), 1, 0, 0, "libcurl error 28 (HTTP 0)", 0},
        {"body stalled", Fault().Stall(100), 1, 0, 0, "libcurl error 28 (HTTP 200)", 100},
        {"body too slow", Fault().Stall(100), 0, 100000, 1, "libcurl error 28 (HTTP 200)", 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server_.ClearFaults();
        server_.SetBody("/file", Pattern());
        server_.SetFault("/file", c.fault);
        CollectingWriter writer;
        RequestParams params = Params("/file", &writer);
        params.connectTimeout = 1;
        params.timeout = c.timeout;
        params.lowSpeedLimit = c.lowSpeedLimit;
        params.lowSpeedTime = c.lowSpeedTime;

        const RequestStatus status = CurlRequest(params, nullptr).Perform();

        EXPECT_EQ(status.state, State::Timeout);
        EXPECT_EQ(status.errorMessage, c.message);
        EXPECT_EQ(status.bytes, c.bytes);
        // The ceiling: both limits added when both are set, else the larger one.
        const std::uint32_t ceiling = c.timeout > 0 ? 2000 : 1000;
        for (std::uint32_t time :
             {status.resolveTimeMs, status.connectTimeMs, status.firstByteTimeMs, status.totalTimeMs}) {
            EXPECT_LE(time, ceiling);
        }
    }
}

TEST_F(CurlRequestTest, BrokenBodiesEndInTransferErrors) {
    struct Case {
        const char* name;
        Fault fault;
        std::set<State> states;
    };
    const Case cases[] = {
        {"cut short", Fault().Cut(300), {State::RangeError, State::TransmitError}},
        {"reset mid-body", Fault().ResetAfter(300), {State::TransmitError, State::RangeError}},
        {"reset before answering", Fault().Reset(), {State::TransmitError, State::OtherError}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server_.SetFault("/file", Fault(c.fault).Times(1));
        CollectingWriter writer;
        const RequestStatus status = CurlRequest(Params("/file", &writer), nullptr).Perform();
        EXPECT_EQ(c.states.count(status.state), 1u) << status.state << " " << status.errorMessage;
        EXPECT_LE(status.bytes, 300u);
        EXPECT_EQ(writer.Body(), Pattern().substr(0, status.bytes));
    }
}

TEST_F(CurlRequestTest, BytesBeyondTheAnnouncedLengthNeverReachTheWriter) {
    server_.SetFault("/file", Fault().ExtraBytes(500));
    RequestParams params = Params("/file", &writer_);
    params.rangeFirst = 100;
    params.rangeLast = 199;
    const RequestStatus status = CurlRequest(params, nullptr).Perform();
    EXPECT_EQ(status.state, State::Succeeded);
    EXPECT_EQ(writer_.Body(), Pattern().substr(100, 100));
}

TEST_F(CurlRequestTest, WholeResourceAnswerToARangeIsARangeError) {
    server_.SetFault("/file", Fault().IgnoreRange());
    struct Case {
        std::uint64_t first;
        std::uint64_t last;
        State state;
        std::string body;
    };
    // From byte 0 the whole resource starts where the range does; from anywhere
    // else its bytes would land at the wrong place.
    const Case cases[] = {
        {0, RequestParams::kOpenEnd, State::Succeeded, Pattern()},
        {0, 999, State::Succeeded, Pattern()},
        {500, 999, State::RangeError, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.first);
        CollectingWriter writer;
        RequestParams params = Params("/file", &writer);
        params.rangeFirst = c.first;
        params.rangeLast = c.last;
        const RequestStatus status = CurlRequest(params, nullptr).Perform();
        EXPECT_EQ(status.state, c.state);
        EXPECT_EQ(status.responseCode, 200);
        EXPECT_EQ(writer.Body(), c.body);
    }
}

TEST_F(CurlRequestTest, WriterVerdictsBecomeTheRequestState) {
    // A region of 600 bytes for a 1000-byte body: the writer runs out of bounds.
    MemoryBoundedData narrow(0, 599);
    BoundedDataWriter outOfBounds(&narrow);
    // A region that takes only 7 bytes of every block.
    MemoryBoundedData shortWrites(0, 999);
    shortWrites.SetWriteLimit(7);
    BoundedDataWriter shortWriter(&shortWrites);
    // A stream that refuses everything.
    std::ostringstream failed;
    failed.setstate(std::ios::badbit);
    StringstreamWriter failedStream(&failed);

    struct Case {
        const char* name;
        WriteCallback* writer;
        State state;
        std::uint64_t bytes;
    };
    const Case cases[] = {
        {"out of bounds", &outOfBounds, State::RangeError, 0},
        {"short write", &shortWriter, State::WriteError, 7},
        {"failed stream", &failedStream, State::WriteError, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RequestStatus status = CurlRequest(Params("/file", c.writer), nullptr).Perform();
        EXPECT_EQ(status.state, c.state);
        EXPECT_EQ(status.bytes, c.bytes);
        EXPECT_EQ(status.responseCode, 200);
    }
    EXPECT_EQ(shortWrites.Bytes().substr(0, 7), Pattern().substr(0, 7));
    EXPECT_EQ(shortWrites.Bytes().substr(7), std::string(993, '\0'));
}

TEST_F(CurlRequestTest, BoundedDataWriterFillsTheRegionAtItsPosition) {
    MemoryBoundedData region(4096, 4096 + 299);
    BoundedDataWriter writer(&region);
    RequestParams params = Params("/file", &writer);
    params.rangeFirst = 200;
    params.rangeLast = 499;
    const RequestStatus status = CurlRequest(params, nullptr).Perform();
    EXPECT_EQ(status.state, State::Succeeded);
    EXPECT_EQ(status.bytes, 300u);
    EXPECT_EQ(region.Bytes(), Pattern().substr(200, 300));
}

TEST_F(CurlRequestTest, RequestGoesThroughTheProxyItIsGiven) {
    TestHttpServer proxyServer;
    auto proxy = std::make_shared<ManualProxy>(proxyServer.Address(), "");
    CurlRequest request(Params("/file", &writer_), proxy);

    const RequestStatus status = request.Perform();

    EXPECT_EQ(status.state, State::Succeeded);
    EXPECT_EQ(status.proxyConfig, proxyServer.Address());
    EXPECT_EQ(status.proxyUrl, proxyServer.Address());
    EXPECT_EQ(writer_.Body(), Pattern());
    const auto proxied = proxyServer.Requests();
    ASSERT_EQ(proxied.size(), 1u);
    EXPECT_TRUE(proxied[0].proxied);
    EXPECT_EQ(proxied[0].target, server_.Url("/file"));
    // The proxy relayed it to the server.
    const auto arrived = server_.Requests();
    ASSERT_EQ(arrived.size(), 1u);
    EXPECT_FALSE(arrived[0].proxied);
}

TEST_F(CurlRequestTest, BypassedHostGoesDirect) {
    TestHttpServer proxyServer;
    auto proxy = std::make_shared<ManualProxy>(proxyServer.Address(), "127.0.0.*");
    const RequestStatus status = CurlRequest(Params("/file", &writer_), proxy).Perform();
    EXPECT_EQ(status.state, State::Succeeded);
    EXPECT_EQ(status.proxyConfig, proxyServer.Address());
    EXPECT_EQ(status.proxyUrl, "");
    EXPECT_TRUE(proxyServer.Requests().empty());
    EXPECT_EQ(server_.Requests().size(), 1u);
}

TEST_F(CurlRequestTest, DirectMeansDirectWhateverTheEnvironmentSays) {
    TestHttpServer proxyServer;
    const std::string address = "http://" + proxyServer.Address();
    for (const char* name : {"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"})
        ::setenv(name, address.c_str(), 1);
    struct Case {
        const char* name;
        std::shared_ptr<Proxy> proxy;
    };
    const Case cases[] = {
        {"no proxy object", nullptr},
        {"empty proxy", std::make_shared<EmptyProxy>()},
        {"bypassed host", std::make_shared<ManualProxy>("p0:8080", "127.0.0.1")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CollectingWriter writer;
        EXPECT_EQ(CurlRequest(Params("/file", &writer), c.proxy).Perform().state, State::Succeeded);
    }
    for (const char* name : {"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"})
        ::unsetenv(name);
    EXPECT_TRUE(proxyServer.Requests().empty());
    EXPECT_EQ(server_.Requests().size(), 3u);
}

// ALL_PROXY is what a user sets for every program: measured here, libcurl on
// its own sends a plain HTTP request through it; the engine, which tells
// libcurl its proxy itself, must do the same.
TEST_F(CurlRequestTest, AllProxyFromTheEnvironmentIsHonouredAsLibcurlHonoursIt) {
    TestHttpServer proxyServer;
    const std::string address = "http://" + proxyServer.Address();
    for (const char* name :
         {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "no_proxy", "NO_PROXY", "all_proxy"})
        ::unsetenv(name);
    ::setenv("ALL_PROXY", address.c_str(), 1);

    CURL* plain = curl_easy_init();
    ASSERT_NE(plain, nullptr);
    const std::string url = server_.Url("/file");
    curl_easy_setopt(plain, CURLOPT_URL, url.c_str());
    curl_easy_setopt(
        plain, CURLOPT_WRITEFUNCTION, +[](char*, size_t size, size_t count, void*) { return size * count; });
    const CURLcode plainResult = curl_easy_perform(plain);
    curl_easy_cleanup(plain);
    EXPECT_EQ(plainResult, CURLE_OK);
    ASSERT_EQ(proxyServer.Requests().size(), 1u) << "libcurl itself went direct";
    EXPECT_TRUE(proxyServer.Requests()[0].proxied);

    posix::ProxyFactoryImpl factory;
    const std::shared_ptr<Proxy> proxy = factory.Create();
    ::unsetenv("ALL_PROXY");
    const RequestStatus status = CurlRequest(Params("/file", &writer_), proxy).Perform();
    EXPECT_EQ(status.state, State::Succeeded);
    EXPECT_EQ(status.proxyUrl, address);
    const auto proxied = proxyServer.Requests();
    ASSERT_EQ(proxied.size(), 2u);
    EXPECT_TRUE(proxied[1].proxied);
    EXPECT_EQ(proxied[1].target, url);
}

// A proxy whose answer cannot be computed.
class ThrowingProxy : public Proxy {
public:
    std::string Describe() const override { return "broken"; }
    std::string GetProxyForUrl(const std::string&) const override { throw std::runtime_error("no answer"); }
};

TEST_F(CurlRequestTest, ProxyFailureLeavesCreationAndResetWithoutChange) {
    EXPECT_THROW(CurlRequest(Params("/file", &writer_), std::make_shared<ThrowingProxy>()), std::runtime_error);

    CurlRequest request(Params("/file", &writer_), nullptr);
    EXPECT_THROW(request.Reset(Params("/other", &writer_), std::make_shared<ThrowingProxy>()), std::runtime_error);
    EXPECT_EQ(request.Perform().state, State::Succeeded);
    EXPECT_EQ(writer_.Body(), Pattern());
}

TEST_F(CurlRequestTest, ParametersAreCopiedAtCreation) {
    auto params = std::make_unique<RequestParams>(server_.Url("/file"), &writer_);
    params->rangeFirst = 10;
    params->rangeLast = 19;
    CurlRequest request(*params, nullptr);
    params.reset();
    EXPECT_EQ(request.Perform().state, State::Succeeded);
    EXPECT_EQ(writer_.Body(), Pattern().substr(10, 10));
}

TEST_F(CurlRequestTest, WrongAnswersToARangeAreRangeErrors) {
    server_.SetBody("/empty", "");
    server_.SetFault("/elsewhere", Fault().Redirect("/file"));
    struct Case {
        const char* name;
        std::string path;
        Fault fault;
        std::uint64_t first;
        std::uint64_t last;
        State state;
        std::string body;  // what reached the writer ...
        bool prefix;       // ... or, when true, a part of it from its start
    };
    const Case cases[] = {
        {"206 starting elsewhere", "/file", Fault().Range(400, 499), 500, 599, State::RangeError, "", false},
        {"206 without Content-Range", "/file", Fault().Without("Content-Range"), 500, 599, State::RangeError, "",
         false},
        {"short 206", "/file", Fault().Range(500, 549), 500, 599, State::RangeError, "", false},
        {"empty 200", "/empty", Fault().IgnoreRange(), 0, 99, State::RangeError, "", false},
        {"body ends early", "/file", Fault().Without("Content-Length").Cut(50), 500, 599, State::RangeError,
         Pattern().substr(500, 50), false},
        {"body runs on", "/file", Fault().Without("Content-Length").ExtraBytes(10), 500, 599, State::RangeError,
         Pattern().substr(500, 100), true},
        // The answer judged is the last one, after a redirect.
        {"redirected to the range", "/elsewhere", Fault(), 500, 599, State::Succeeded, Pattern().substr(500, 100),
         false},
        {"range ending with the resource", "/file", Fault(), 990, 5000, State::Succeeded, Pattern().substr(990), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server_.SetFault(c.path, Fault(c.fault).Times(1));
        CollectingWriter writer;
        RequestParams params = Params(c.path, &writer);
        params.rangeFirst = c.first;
        params.rangeLast = c.last;

        const RequestStatus status = CurlRequest(params, nullptr).Perform();

        EXPECT_EQ(status.state, c.state) << status.errorMessage;
        EXPECT_EQ(status.errorMessage.empty(), c.state == State::Succeeded) << status.errorMessage;
        const std::string body = writer.Body();
        EXPECT_EQ(body, c.prefix ? c.body.substr(0, body.size()) : c.body);
        EXPECT_EQ(status.bytes, body.size());
    }
}

TEST_F(CurlRequestTest, WriterIsNeverCreditedWithMoreThanItWasOffered) {
    OverclaimingWriter writer;
    const RequestStatus status = CurlRequest(Params("/file", &writer), nullptr).Perform();
    EXPECT_EQ(status.state, State::Succeeded);
    EXPECT_EQ(status.bytes, 1000u);
}

TEST_F(CurlRequestTest, OptionsLibcurlRefusesEndTheRequestUnperformed) {
    struct Case {
        const char* name;
        std::function<void(RequestParams&)> change;
    };
    const Case cases[] = {
        {"negative timeout", [](RequestParams& params) { params.timeout = -1; }},
        {"negative connect timeout", [](RequestParams& params) { params.connectTimeout = -1; }},
        {"user agent past libcurl's limit",
         [](RequestParams& params) { params.userAgent = std::string(9 * 1024 * 1024, 'a'); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server_.ClearRequests();
        RequestParams params = Params("/file", &writer_);
        c.change(params);
        CurlRequest request(params, nullptr);
        EXPECT_EQ(request.GetStatus().state, State::InvalidRequest);

        const RequestStatus status = request.Perform();

        EXPECT_EQ(status.state, State::InvalidRequest);
        EXPECT_EQ(status.errorMessage, "libcurl error 43 (HTTP 0)");
        EXPECT_NE(status.errorDetail, "");
        EXPECT_TRUE(server_.Requests().empty());
        // Sound parameters arm it again.
        CollectingWriter writer;
        ASSERT_TRUE(request.Reset(Params("/file", &writer), nullptr));
        EXPECT_EQ(request.Perform().state, State::Succeeded);
        EXPECT_EQ(writer.Body(), Pattern());
    }
    // Limits longer than libcurl can count are kept as its longest, not refused.
    CollectingWriter writer;
    RequestParams lasting = Params("/file", &writer);
    lasting.connectTimeout = lasting.timeout = std::numeric_limits<std::int32_t>::max();
    EXPECT_EQ(CurlRequest(lasting, nullptr).Perform().state, State::Succeeded);
    EXPECT_EQ(writer.Body(), Pattern());
}

TEST_F(CurlRequestTest, AbortStopsTheExchangeInEveryPhase) {
    // In each phase the server moves on after this long (or the connection times
    // out); an abort must stop the exchange before, without waiting for the
    // network's next event, so nothing the server sends afterwards arrives.
    constexpr double kServerMovesOn = 0.15;
    UnansweredListener unanswered;
    TestHttpServer proxyServer;
    struct Case {
        const char* name;
        std::string url;
        std::shared_ptr<Proxy> proxy;
        Fault fault;
        std::function<bool(CollectingWriter&)> reached;
        std::uint64_t bytes;
    };
    const Case cases[] = {
        {"connecting", unanswered.Url("/file"), nullptr, Fault(),
         [&](CollectingWriter&) { return unanswered.Waiting() > 0; }, 0},
        {"waiting for the answer", server_.Url("/file"), nullptr, Fault().Delay(kServerMovesOn),
         [&](CollectingWriter&) { return !server_.Requests().empty(); }, 0},
        {"waiting for the answer through a proxy", server_.Url("/file"),
         std::make_shared<ManualProxy>(proxyServer.Address(), ""), Fault().Delay(kServerMovesOn),
         [&](CollectingWriter&) { return !server_.Requests().empty(); }, 0},
        {"receiving the body", server_.Url("/file"), nullptr, Fault().Stall(100, kServerMovesOn),
         [](CollectingWriter& writer) { return writer.WaitForBytes(100); }, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server_.ClearRequests();
        server_.ClearFaults();
        server_.SetBody("/file", Pattern());
        server_.SetFault("/file", c.fault);
        CollectingWriter writer;
        RequestParams params(c.url, &writer);
        params.connectTimeout = 1;
        CurlRequest request(params, c.proxy);
        auto performed = PerformAsync(request);
        ASSERT_TRUE(Eventually([&] { return c.reached(writer); }));

        request.Abort();
        ASSERT_EQ(performed.wait_for(std::chrono::seconds(30)), std::future_status::ready);
        const RequestStatus status = performed.get();

        EXPECT_EQ(status.state, State::Aborted);
        EXPECT_EQ(status.errorMessage, "");
        EXPECT_EQ(status.bytes, c.bytes);
        // Headers answered later than the abort never arrived.
        EXPECT_EQ(status.responseCode, c.bytes == 0 ? 0 : 200);
    }
}

TEST_F(CurlRequestTest, NoProxyInTheEnvironmentDoesNotOverruleTheProxy) {
    TestHttpServer proxyServer;
    for (const char* name : {"no_proxy", "NO_PROXY"})
        ::setenv(name, "127.0.0.1,localhost,*", 1);
    auto proxy = std::make_shared<ManualProxy>(proxyServer.Address(), "");
    const RequestStatus status = CurlRequest(Params("/file", &writer_), proxy).Perform();
    for (const char* name : {"no_proxy", "NO_PROXY"})
        ::unsetenv(name);

    EXPECT_EQ(status.state, State::Succeeded);
    EXPECT_EQ(status.proxyUrl, proxyServer.Address());
    const auto proxied = proxyServer.Requests();
    ASSERT_EQ(proxied.size(), 1u);
    EXPECT_TRUE(proxied[0].proxied);
}

TEST_F(CurlRequestTest, ProxyCredentialsAreUsedButNeverDescribed) {
    TestHttpServer proxyServer;
    const std::string proxyUrl = "http://agent:s3cr;et@" + proxyServer.Address();
    auto proxy =
        std::make_shared<ManualProxy>(std::vector<ProxyEntry>{{std::nullopt, proxyUrl}}, "", BypassMatch::IgnoreCase);

    const RequestStatus status = CurlRequest(Params("/file", &writer_), proxy).Perform();

    EXPECT_EQ(status.state, State::Succeeded);
    EXPECT_EQ(status.proxyUrl, "http://***@" + proxyServer.Address());
    EXPECT_EQ(status.proxyConfig, "http://***@" + proxyServer.Address());
    const auto proxied = proxyServer.Requests();
    ASSERT_EQ(proxied.size(), 1u);
    // "agent:s3cr;et" in base 64.
    EXPECT_EQ(proxied[0].Header("Proxy-Authorization"), "Basic YWdlbnQ6czNjcjtldA==");
}

}  // namespace
}  // namespace vrexa::http::curl_request_test

namespace vrexa::http::curl_request_test {
namespace {

// A loopback port that accepts connections and counts them, so a test can show
// that a client never went there (an FTP server it was redirected to, say).
class CountingListener {
public:
    CountingListener() {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listener_, 16) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            throw std::runtime_error("counting listener: cannot listen");
        }
        port_ = ntohs(address.sin_port);
    }
    ~CountingListener() { ::close(listener_); }

    std::uint16_t Port() const { return port_; }
    // Connections made so far (each is accepted and closed).
    int Connections() {
        for (int accepted; (accepted = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC)) >= 0;) {
            ::close(accepted);
            ++connections_;
        }
        return connections_;
    }

private:
    int listener_ = -1;
    std::uint16_t port_ = 0;
    int connections_ = 0;
};

TEST_F(CurlRequestTest, OnlyHttpAndHttpsAreSpokenRedirectsIncluded) {
    CountingListener elsewhere;
    const std::string port = std::to_string(elsewhere.Port());
    struct Case {
        const char* name;
        std::string url;       // asked for directly, or ...
        std::string redirect;  // ... through a redirect from the test server
    };
    const Case cases[] = {
        {"ftp asked for", "ftp://127.0.0.1:" + port + "/a.bin", ""},
        {"redirect to ftp", "", "ftp://127.0.0.1:" + port + "/a.bin"},
        {"redirect to a local file", "", "file:///etc/hostname"},
        {"redirect to gopher", "", "gopher://127.0.0.1:" + port + "/"},
        {"redirect to telnet", "", "telnet://127.0.0.1:" + port},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server_.ClearFaults();
        std::string url = c.url;
        if (url.empty()) {
            server_.SetFault("/away", Fault().Redirect(c.redirect));
            url = server_.Url("/away");
        }
        CollectingWriter writer;
        const RequestStatus status = CurlRequest(RequestParams(url, &writer), nullptr).Perform();

        EXPECT_EQ(status.state, State::InvalidRequest);
        EXPECT_EQ(status.errorMessage, "libcurl error 1 (HTTP " + std::string(c.url.empty() ? "302" : "0") + ")");
        EXPECT_EQ(writer.Body(), "");
        EXPECT_EQ(elsewhere.Connections(), 0);
    }
}

class DirectProxyFactory : public ProxyFactory {
public:
    std::shared_ptr<Proxy> Create() override { return std::make_shared<EmptyProxy>(); }
};

// Every way an exchange can end in a libcurl error leaves the handle fit for the
// next attempt: the pooled request a session lends again is re-armed, performs
// again and reaches the server. Ranged, as a chunk's attempts are: a ranged
// request sets options that an unranged one leaves alone.
TEST_F(CurlRequestTest, EveryAttemptAfterAFailedOneReachesTheServer) {
    struct Case {
        const char* name;
        Fault fault;
        State state;
        std::int32_t responseCode;
    };
    const Case cases[] = {
        {"redirect to a local file", Fault().Redirect("file:///etc/hostname"), State::InvalidRequest, 302},
        {"redirect to ftp", Fault().Redirect("ftp://127.0.0.1:9/a"), State::InvalidRequest, 302},
        {"header over 100 KB", Fault().Header("X-Padding", std::string(200 * 1024, 'p')), State::TransmitError, 206},
        {"reset before the answer", Fault().Reset(), State::TransmitError, 0},
        {"server error", Fault().Status(503), State::ServerError, 503},
    };
    constexpr int kAttempts = 5;
    DirectProxyFactory proxies;
    CurlRequestFactory factory(proxies);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server_.ClearFaults();
        server_.ClearRequests();
        server_.SetBody("/file", Pattern());
        server_.SetFault("/file", c.fault);
        const std::shared_ptr<Session> session = RoundRobinSessionFactory().CreateSession();
        for (int attempt = 0; attempt < kAttempts; ++attempt) {
            SCOPED_TRACE(attempt);
            CollectingWriter writer;
            RequestParams params = Params("/file", &writer);
            params.rangeFirst = 0;
            params.rangeLast = 499;
            const std::shared_ptr<Request> request = factory.CreateRequest(params, session);
            const RequestStatus status = request->Perform();
            EXPECT_EQ(status.state, c.state);
            EXPECT_EQ(status.responseCode, c.responseCode);
            EXPECT_EQ(static_cast<int>(server_.Requests().size()), attempt + 1);
        }
        // And a sound answer afterwards is taken whole.
        server_.ClearFaults();
        server_.SetBody("/file", Pattern());
        CollectingWriter last;
        RequestParams params = Params("/file", &last);
        params.rangeFirst = 500;
        EXPECT_EQ(factory.CreateRequest(params, session)->Perform().state, State::Succeeded);
        EXPECT_EQ(last.Body(), Pattern().substr(500));
    }
}

class CurlRequestTlsTest : public ::testing::Test {
protected:
    testsupport::TestCertificates certificates_;
    TestHttpServer server_{std::string(), certificates_};
};

TEST_F(CurlRequestTlsTest, CertificateIsVerifiedAgainstTheTrustedAuthorities) {
    server_.SetBody("/file", Pattern());
    testsupport::TestCertificates otherAuthority;
    struct Case {
        const char* name;
        std::string caFile;
        State state;
    };
    const Case cases[] = {
        {"its authority trusted", certificates_.CaFile(), State::Succeeded},
        {"the system's authorities only", "", State::SecurityError},
        {"another authority trusted", otherAuthority.CaFile(), State::SecurityError},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CollectingWriter writer;
        const RequestStatus status =
            CurlRequest(RequestParams(server_.Url("/file"), &writer), nullptr, TlsSettings{c.caFile}).Perform();
        EXPECT_EQ(status.state, c.state);
        EXPECT_EQ(writer.Body(), c.state == State::Succeeded ? Pattern() : "");
    }
}

TEST(CurlRequestTlsHostTest, CertificateForAnotherHostIsRefused) {
    testsupport::TestCertificates elsewhere({"node.example"});
    TestHttpServer server(std::string(), elsewhere);
    server.SetBody("/file", Pattern());
    CollectingWriter writer;
    const RequestStatus status =
        CurlRequest(RequestParams(server.Url("/file"), &writer), nullptr, TlsSettings{elsewhere.CaFile()}).Perform();
    EXPECT_EQ(status.state, State::SecurityError);
    EXPECT_EQ(writer.Body(), "");
}

TEST_F(CurlRequestTlsTest, RedirectNeverLeavesHttps) {
    TestHttpServer plain;
    plain.SetBody("/file", Pattern());
    server_.SetBody("/file", Pattern());
    server_.SetFault("/to-plain", Fault().Redirect(plain.Url("/file")));
    server_.SetFault("/to-secure", Fault().Redirect(server_.Url("/file")));

    CollectingWriter refused;
    const RequestStatus down =
        CurlRequest(RequestParams(server_.Url("/to-plain"), &refused), nullptr, TlsSettings{certificates_.CaFile()})
            .Perform();
    EXPECT_EQ(down.state, State::InvalidRequest);
    EXPECT_EQ(down.errorMessage, "libcurl error 1 (HTTP 302)");
    EXPECT_EQ(refused.Body(), "");
    EXPECT_TRUE(plain.Requests().empty());

    CollectingWriter followed;
    const RequestStatus secure =
        CurlRequest(RequestParams(server_.Url("/to-secure"), &followed), nullptr, TlsSettings{certificates_.CaFile()})
            .Perform();
    EXPECT_EQ(secure.state, State::Succeeded);
    EXPECT_EQ(followed.Body(), Pattern());

    // Upwards is fine: a plain server may move a file to a secure one.
    plain.SetFault("/to-secure", Fault().Redirect(server_.Url("/file")));
    CollectingWriter upwards;
    EXPECT_EQ(
        CurlRequest(RequestParams(plain.Url("/to-secure"), &upwards), nullptr, TlsSettings{certificates_.CaFile()})
            .Perform()
            .state,
        State::Succeeded);
    EXPECT_EQ(upwards.Body(), Pattern());
}

// Restores an environment variable when the test ends.
class ScopedEnvironment {
public:
    ScopedEnvironment(const char* name, const std::string& value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        ::setenv(name, value.c_str(), 1);
    }
    ~ScopedEnvironment() {
        if (old_) {
            ::setenv(name_, old_->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }

private:
    const char* name_;
    std::optional<std::string> old_;
};

TEST_F(CurlRequestTlsTest, SslCertFileIsReadByUsNotByLibcurl) {
    server_.SetBody("/file", Pattern());
    const ScopedEnvironment environment("SSL_CERT_FILE", certificates_.CaFile());

    // What libcurl does with the variable on its own: nothing, it loads the
    // system bundle it was built with.
    CURL* bare = curl_easy_init();
    ASSERT_NE(bare, nullptr);
    const std::string url = server_.Url("/file");
    curl_easy_setopt(bare, CURLOPT_URL, url.c_str());
    curl_easy_setopt(
        bare, CURLOPT_WRITEFUNCTION, +[](char*, size_t size, size_t count, void*) { return size * count; });
    const CURLcode alone = curl_easy_perform(bare);
    curl_easy_cleanup(bare);
    EXPECT_EQ(alone, CURLE_PEER_FAILED_VERIFICATION);

    EXPECT_EQ(ChooseCaFile(""), certificates_.CaFile());
    EXPECT_EQ(ChooseCaFile("/given.pem"), "/given.pem");
    CollectingWriter writer;
    const RequestStatus status =
        CurlRequest(RequestParams(url, &writer), nullptr, TlsSettings{ChooseCaFile("")}).Perform();
    EXPECT_EQ(status.state, State::Succeeded);
    EXPECT_EQ(writer.Body(), Pattern());
}

}  // namespace
}  // namespace vrexa::http::curl_request_test
