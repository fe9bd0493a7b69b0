// The options of a run as the engine applies them, on the local download
// network: what the command line asked for is seen in every request made.
#include <stdlib.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "http/RequestObserver.h"
#include "service/TransferMonitorImpl.h"
#include "service/TransferService.h"
#include "tests/support/TestFolder.h"
#include "tests/support/network/LocalNetwork.h"
#include "tools/vrexa/CliOptions.h"
#include "tools/vrexa/CliRunner.h"
#include "tools/vrexa/CliSetup.h"
#include "tools/vrexa/StatusFormat.h"

namespace vrexa::cli::cli_network_test {
namespace {

namespace fs = std::filesystem;

// Every request begun, with the connect timeout it was given.
class RecordingObserver : public http::RequestObserver {
public:
    void OnBegin(const http::RequestParams& params) override {
        std::lock_guard lock(mutex_);
        seen_.emplace_back(params.url, params.connectTimeout);
    }
    void OnEnd(const http::RequestParams&, const http::RequestStatus&) override {}

    std::vector<std::pair<std::string, int>> Seen() {
        std::lock_guard lock(mutex_);
        return seen_;
    }

private:
    std::mutex mutex_;
    std::vector<std::pair<std::string, int>> seen_;
};

class CliNetworkTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::mt19937 random(3);
        std::string data(300000, '\0');
        for (char& c : data)
            c = static_cast<char>(random());
        fs::create_directories(root_ / "source");
        std::ofstream(root_ / "source" / "data.bin", std::ios::binary) << data;
        const auto published = testsupport::RunPublisher({"--partner", "p1", "--package", "k1", "--version", "v1",
                                                          "--name", "Sample", "--chunk-size", "16384", "--create",
                                                          (root_ / "source").string(), (root_ / "tree").string()});
        ASSERT_EQ(published.exitCode, 0) << published.err;
        testsupport::LocalNetworkOptions options;
        options.tree = root_ / "tree";
        options.partners = {"p1"};
        network_.emplace(options);
        // Stored transfers and logs stay inside the test.
        fs::create_directories(root_ / "cache");
        ::setenv("XDG_CACHE_HOME", (root_ / "cache").c_str(), 1);
    }

    // The options of `vrexa ARGS` where the local network's variables are
    // set, as its start script prints them.
    CliOptions Parse(const std::vector<std::string>& args) {
        const std::map<std::string, std::string> variables = {
            {"VREXA_MANIFEST_HOST", network_->ManifestHost()},
            {"VREXA_GEOLOCATION_URL", network_->GeolocationUrl()},
            {"VREXA_EVENTS_ANALYTICS_URL", network_->EventsAnalyticsUrl()},
            {"VREXA_TRANSFER_ANALYTICS_URL", network_->TransferAnalyticsUrl()},
        };
        return ParseCommandLine(
            args,
            [variables](const std::string& name) -> std::optional<std::string> {
                const auto found = variables.find(name);
                if (found == variables.end()) return std::nullopt;
                return found->second;
            },
            root_.string());
    }

    // Runs the command as the program does and returns its exit code; the
    // service is gone (its reports sent) when this returns.
    int Run(const CliOptions& options, http::RequestObserver& observer) {
        TransferSettings settings = SettingsFor(options);
        settings.requestObserver = &observer;
        std::optional<TransferService> service(std::in_place, settings);
        int code = -1;
        {
            TransferMonitorImpl monitor(&*service);
            monitor.Start();
            std::ostringstream out, errors;
            ProgressPrinter printer(out, ProgressPrinter::Mode::Quiet);
            CliRunner runner(*service, monitor, printer, errors, true);
            code = runner.Follow(service->Transfer(options.partnerId, options.packageId, options.versionId),
                                 options.dest, CliRunner::Purpose::Download);
            EXPECT_EQ(errors.str(), "");
        }
        service.reset();
        return code;
    }

    testsupport::TestFolder folder_;
    const fs::path root_{folder_.Path()};
    std::optional<testsupport::LocalNetwork> network_;
};

TEST_F(CliNetworkTest, TheConnectTimeoutGivenReachesEveryRequestOfTheRun) {
    RecordingObserver observer;
    const CliOptions options =
        Parse({"download", "--partner", "p1", "--package", "k1", "--connect-timeout", "9", "dest"});
    ASSERT_EQ(Run(options, observer), 0);
    const auto seen = observer.Seen();
    // Every kind of request a run makes was made: the manifest, the node
    // list, the location, chunks from both nodes, and the reports.
    std::set<std::string> kinds;
    for (const auto& [url, connectTimeout] : seen) {
        EXPECT_EQ(connectTimeout, 9) << url;
        if (url.find("/manifests/k1/") != std::string::npos) kinds.insert("manifest");
        if (url.find("/nodes/p1") != std::string::npos) kinds.insert("node list");
        if (url.rfind(network_->GeolocationUrl(), 0) == 0) kinds.insert("location");
        if (url.rfind(network_->TransferAnalyticsUrl(), 0) == 0) kinds.insert("transfer report");
        if (url.rfind(network_->EventsAnalyticsUrl(), 0) == 0 && url.find("geo") == std::string::npos)
            kinds.insert("event report");
        for (const testsupport::NetworkNode& node : network_->Nodes()) {
            if (url.find(node.host + "/packages/") != std::string::npos) kinds.insert("chunk from " + node.id);
        }
    }
    std::set<std::string> expected = {"manifest", "node list", "location", "transfer report", "event report"};
    for (const testsupport::NetworkNode& node : network_->Nodes())
        expected.insert("chunk from " + node.id);
    EXPECT_EQ(kinds, expected);
}

}  // namespace
}  // namespace vrexa::cli::cli_network_test
