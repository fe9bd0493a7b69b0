#include <gtest/gtest.h>

#include <boost/filesystem/operations.hpp>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "locale/CustomBoostLocale.h"
#include "locale/EmbeddedMessageCatalog.h"
#include "service/TransferContract.h"
#include "service/TransferMonitorImpl.h"
#include "tests/support/TestFolder.h"
#include "updater/Dialog.h"
#include "updater/ProgramResources.h"
#include "updater/orbiq/OrbiqCatalogs.h"
#include "updater/orbiq/OrbiqUpdaterMessages.h"
#include "updater/tests/FakeService.h"
#include "vrexa/UpdaterDeployment.h"

namespace vrexa::updater::dialog_test {
namespace {

using testing::FakeService;
using testsupport::TestFolder;

// Records what the dialog shows; RunModal initializes and then runs the
// test's script as if the user and the monitor acted while the window is open.
class FakeView : public DialogView {
public:
    void RunModal(DialogEvents& events) override {
        ++runs;
        if (ended) return;
        events.OnInitialize();
        if (whileOpen) whileOpen(events);
    }
    void EndModal() override {
        ended = true;
        ++ends;
    }
    void SetTitle(const std::string& text) override { title = text, log.push_back("title"); }
    void ShowLanguageChoice(const std::vector<std::string>& names) override {
        choice = names;
        log.push_back("choice");
    }
    void ShowProgress() override { log.push_back("progress"); }
    void SetProgress(int value) override { percents.push_back(value); }
    void SetStatusText(const std::string& text) override { status = text; }
    void SetDetailText(const std::string& text) override { detail = text; }
    void ShowLaunching(const std::string& text) override {
        launching = text;
        log.push_back("launching");
    }
    void ShowMessage(const std::string& caption, const std::string& text) override {
        messages.push_back({caption, text});
        log.push_back("message");
    }

    std::function<void(DialogEvents&)> whileOpen;
    int runs = 0;
    int ends = 0;
    bool ended = false;
    std::string title, status, detail, launching;
    std::vector<std::string> choice, log;
    std::vector<int> percents;
    std::vector<std::pair<std::string, std::string>> messages;
};

struct Started {
    std::string path;
    std::vector<std::string> arguments;
};

class FakeProcess : public process::SimpleProcess {
public:
    FakeProcess(std::string path, bool result, std::vector<Started>& started)
        : SimpleProcess(std::move(path)), result_(result), started_(started) {}
    bool Start(bool, bool, const std::vector<std::string>& arguments) override {
        started_.push_back({path_, arguments});
        return result_;
    }

private:
    bool result_;
    std::vector<Started>& started_;
};

const std::string kSupport = deployment::kSupportHost;
const std::string kUnexpected = "An unexpected error occurred. For more information please visit " + kSupport;
const std::string kStorage =
    "Trouble writing to storage. Make sure the user account has sufficient permissions and please try again.";

// One dialog over the real catalogs, a fake service watched by the real
// monitor (polled by hand), a fake view and a fake package start.
struct Harness {
    explicit Harness(std::vector<std::string> ids = {"package-id", "skin-id"},
                     const std::function<void(UpdaterConfiguration&)>& configure = nullptr)
        : resources(CompiledResources()),
          catalog("orbiq-updater", [this](int id) { return resources.FindCatalog(id); }),
          locale(catalog, "en"),
          service(std::move(ids)),
          monitor(&service) {
        orbiq::RegisterOrbiqCatalogs(catalog);
        configuration = testing::SampleConfiguration(folder / "data");
        if (configure) configure(configuration);
        if (!configuration.languages.empty()) locale.SetLocale(configuration.GetInitialLocale());
        dialog = std::make_unique<Dialog>(
            service, monitor, locale, configuration, messages, view,
            [this](const std::string& path) { return std::make_unique<FakeProcess>(path, launchResult, started); });
    }

    void Poll() { monitor.PollOnce(); }
    // Puts a regular run file into the data folder, as a finished download would.
    void PutRunFile(const std::string& relative) { folder.Put("data/" + relative, "#!/bin/sh\n"); }

    TestFolder folder;
    ResourceTable resources;
    locale::EmbeddedMessageCatalog catalog;
    locale::CustomBoostLocale locale;
    FakeService service;
    TransferMonitorImpl monitor;
    orbiq::OrbiqUpdaterMessages messages;
    FakeView view;
    UpdaterConfiguration configuration;
    bool launchResult = true;
    std::vector<Started> started;
    std::unique_ptr<Dialog> dialog;
};

TEST(Dialog, WithoutLanguageListStartsBothTransfersAtInitialization) {
    Harness h({"package-id", "skin-id"}, [](UpdaterConfiguration& c) {
        c.packageVersion = "9";  // reaches only the command line
        c.skinVersion = "3";
    });
    h.dialog->Run();
    EXPECT_TRUE(h.view.choice.empty());
    EXPECT_EQ(h.view.title, "Orbiq Update (Zazid)");
    EXPECT_EQ(h.view.status, "Calculating time remaining");
    const std::vector<FakeService::Creation> expected = {{"package-partner", "package", "?"},
                                                         {"skin-partner", "skin", "3"}};
    EXPECT_EQ(h.service.creations, expected);
    EXPECT_EQ(h.view.log, (std::vector<std::string>{"title", "progress"}));
}

TEST(Dialog, LanguageChoiceSetsTheLocaleAndRendersAgainBeforeCreatingTransfersOnce) {
    Harness h({"package-id", "skin-id"}, [](UpdaterConfiguration& c) {
        c.languages = {{"en_GB", "English"}, {"de", "Deutsch"}, {"fr", "Français"}};
        c.defaultLocale = "en_GB";
        c.skinPackageId = "en_GB=skin_en;de=skin_de";
    });
    h.view.whileOpen = [&](DialogEvents& events) {
        EXPECT_EQ(h.view.choice, (std::vector<std::string>{"English", "Deutsch", "Français"}));
        EXPECT_TRUE(h.service.creations.empty()) << "nothing is downloaded before the choice";
        EXPECT_EQ(h.locale.GetName(), "en_GB");
        events.OnOk(1);
        events.OnOk(1);  // a second OK starts nothing more
        events.OnOk(0);
    };
    h.dialog->Run();
    EXPECT_EQ(h.locale.GetName(), "de");
    EXPECT_EQ(h.view.status, "Verbleibende Zeit wird berechnet");
    EXPECT_EQ(h.view.log, (std::vector<std::string>{"title", "choice", "title", "progress"}));
    const std::vector<FakeService::Creation> expected = {{"package-partner", "package", "?"},
                                                         {"skin-partner", "skin_de", "?"}};
    EXPECT_EQ(h.service.creations, expected);
}

TEST(Dialog, PackageProgressMovesTheBarAndTimeText) {
    const std::string connecting = "Connecting to " + std::string(TransferBehavior().manifestHost);
    struct Case {
        const char* name;
        bool package;
        TransferState state;
        TransferError error;
        std::uint64_t completed, total;
        int percent;  // -1: the bar does not move
        std::string status;
    };
    const Case cases[] = {
        {"a quarter", true, TransferState::Transferring, TransferError::None, 50, 200, 25, "3 minutes remaining"},
        {"truncated", true, TransferState::Transferring, TransferError::None, 199, 200, 99, "3 minutes remaining"},
        {"unknown total", true, TransferState::Transferring, TransferError::None, 0, 0, 0, "3 minutes remaining"},
        {"more than the total", true, TransferState::Transferring, TransferError::None, 300, 200, 100,
         "3 minutes remaining"},
        // The package is still being prepared meanwhile.
        {"the skin", false, TransferState::Transferring, TransferError::None, 50, 200, -1, connecting},
        {"still initializing", true, TransferState::Initializing, TransferError::None, 50, 200, -1, connecting},
        {"paused", true, TransferState::Paused, TransferError::None, 50, 200, -1, "Calculating time remaining"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        h.view.whileOpen = [&](DialogEvents&) {
            h.service.Set(c.package ? "package-id" : "skin-id", c.state, c.error, c.completed, c.total);
            h.Poll();
        };
        h.dialog->Run();
        if (c.percent < 0) {
            EXPECT_TRUE(h.view.percents.empty());
        } else {
            EXPECT_EQ(h.view.percents, std::vector<int>{c.percent});
        }
        EXPECT_EQ(h.view.status, c.status);
        EXPECT_TRUE(h.view.messages.empty());
    }
}

// Before the download the window says which host it is contacting, and once
// that has lasted a while that it is waiting for it; the geolocation service
// comes after the package manifest. Then the amounts join the time text.
TEST(Dialog, StatusNamesTheHostItWaitsForThenTheAmountsAndSpeed) {
    auto now = std::chrono::steady_clock::time_point();
    Harness h({"package-id", "skin-id"}, [](UpdaterConfiguration& c) {
        c.manifestHost = "manifests.example.test:8080";
        c.geolocationUrl = "http://user:secret@geo.example.test/geo-location";
        c.languages = {{"de", "Deutsch"}};
        c.defaultLocale = "de";
    });
    h.dialog = std::make_unique<Dialog>(h.service, h.monitor, h.locale, h.configuration, h.messages, h.view, nullptr,
                                        [&now] { return now; });
    std::vector<std::pair<std::string, std::string>> shown;
    h.view.whileOpen = [&](DialogEvents& events) {
        events.OnOk(0);
        auto step = [&](const std::string& version, std::chrono::seconds later) {
            now += later;
            h.service.Set("package-id", TransferState::Initializing);
            h.service.statuses["package-id"].versionId = version;
            h.Poll();
            shown.emplace_back(h.view.status, h.view.detail);
        };
        step("?", std::chrono::seconds(0));
        step("?", Dialog::kConnectingTime - std::chrono::seconds(1));
        step("?", std::chrono::seconds(1));
        step("1.0", std::chrono::seconds(0));
        step("1.0", Dialog::kConnectingTime);
        h.service.Set("package-id", TransferState::Transferring, TransferError::None, 3 * 1048576, 12 * 1048576);
        h.service.statuses["package-id"].rate = 512 * 1024;
        h.Poll();
        shown.emplace_back(h.view.status, h.view.detail);
    };
    h.dialog->Run();
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"Verbindung mit manifests.example.test:8080 wird hergestellt", ""},
        {"Verbindung mit manifests.example.test:8080 wird hergestellt", ""},
        {"Warten auf manifests.example.test:8080", ""},
        {"Verbindung mit geo.example.test wird hergestellt", ""},
        {"Warten auf geo.example.test", ""},
        {"Noch 3 Minuten", "3.00 MB von 12.00 MB (512 KB/s)"},
    };
    EXPECT_EQ(shown, expected);
}

TEST(Dialog, InitializedTransfersStartIntoTheirFoldersAndReportOn) {
    Harness h;
    h.view.whileOpen = [&](DialogEvents&) {
        h.service.Set("package-id", TransferState::Initialized);
        h.service.Set("skin-id", TransferState::Initialized);
        h.Poll();
        h.service.Set("package-id", TransferState::Transferring, TransferError::None, 30, 60);
        h.Poll();
    };
    h.dialog->Run();
    const std::vector<std::pair<std::string, std::string>> expected = {{"package-id", h.folder / "data"},
                                                                       {"skin-id", h.folder / "data/skin"}};
    EXPECT_EQ(h.service.starts, expected);
    EXPECT_TRUE(boost::filesystem::is_directory(h.folder / "data/skin"));
    EXPECT_EQ(h.view.percents, std::vector<int>{50}) << "registered again after Start";
}

TEST(Dialog, DestinationThatCannotBeMadeShowsTheStorageMessageAndCloses) {
    Harness h({"package-id", "skin-id"}, [](UpdaterConfiguration&) {});
    h.folder.Put("file");
    // A fresh dialog whose data folder lies under a regular file.
    h.configuration.dataFolder = h.folder / "file/data";
    h.configuration.dataFolderCopy = h.configuration.dataFolder;
    Dialog dialog(h.service, h.monitor, h.locale, h.configuration, h.messages, h.view);
    h.view.whileOpen = [&](DialogEvents&) {
        h.service.Set("package-id", TransferState::Initialized);
        h.Poll();
    };
    dialog.Run();
    EXPECT_TRUE(h.service.starts.empty());
    ASSERT_EQ(h.view.messages.size(), 1u);
    EXPECT_EQ(h.view.messages[0].first, "Orbiq Update (Zazid) Error");
    EXPECT_EQ(h.view.messages[0].second, kStorage);
    EXPECT_EQ(h.view.ends, 1);
}

TEST(Dialog, TransferErrorsShowTheirMessageAndClose) {
    struct Case {
        TransferState state;
        TransferError error;
        std::string text;
    };
    const Case cases[] = {
        {TransferState::Transferring, TransferError::NetworkError,
         "Internet connection not established. Check the Internet connection and please try again."},
        {TransferState::Initialized, TransferError::NetworkError,
         "Internet connection not established. Check the Internet connection and please try again."},
        {TransferState::Transferring, TransferError::InsufficientSpace,
         "Not enough storage. Free some space and please try again."},
        {TransferState::Initializing, TransferError::GeofenceBlocked,
         "This download is not available in your location. Please visit " + kSupport + " for more information."},
        {TransferState::Transferring, TransferError::ChecksumMismatch, kUnexpected},
        {TransferState::Suspended, TransferError::FileWriteError, kStorage},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text + " in state " + std::to_string(static_cast<int>(c.state)));
        Harness h;
        h.view.whileOpen = [&](DialogEvents&) {
            h.service.Set("skin-id", c.state, c.error);
            h.Poll();
        };
        h.dialog->Run();
        ASSERT_EQ(h.view.messages.size(), 1u);
        EXPECT_EQ(h.view.messages[0].first, "Orbiq Update (Zazid) Error");
        EXPECT_EQ(h.view.messages[0].second, c.text);
        EXPECT_EQ(h.view.ends, 1);
        EXPECT_TRUE(h.started.empty());
    }
}

TEST(Dialog, ErrorMessagesAreInTheChosenLanguage) {
    Harness h({"package-id", "skin-id"}, [](UpdaterConfiguration& c) {
        c.languages = {{"en_GB", "English"}, {"de", "Deutsch"}};
        c.defaultLocale = "en_GB";
    });
    h.view.whileOpen = [&](DialogEvents& events) {
        events.OnOk(1);
        h.service.Set("package-id", TransferState::Transferring, TransferError::NetworkError);
        h.Poll();
    };
    h.dialog->Run();
    ASSERT_EQ(h.view.messages.size(), 1u);
    EXPECT_EQ(h.view.messages[0].first, "Orbiq Update (Zazid) – Fehler");
    EXPECT_EQ(h.view.messages[0].second,
              "Keine Internetverbindung. Überprüfen Sie die Internetverbindung und versuchen Sie es erneut.");
}

TEST(Dialog, LaunchesOnlyOnceBothAreCompleteThenCloses) {
    Harness h;
    h.PutRunFile("bin/run.sh");
    h.view.whileOpen = [&](DialogEvents&) {
        h.service.Set("package-id", TransferState::Complete, TransferError::None, 10, 10, "bin/run.sh");
        h.Poll();
        EXPECT_TRUE(h.started.empty()) << "the skin is not complete yet";
        // Each complete transfer's stored entry goes; its files stay.
        EXPECT_EQ(h.service.cancels, (std::vector<std::pair<std::string, bool>>{{"package-id", false}}));
        EXPECT_EQ(h.view.ends, 0);
        h.service.Set("skin-id", TransferState::Complete, TransferError::None, 10, 10, "start.sh");
        h.Poll();
    };
    h.dialog->Run();
    ASSERT_EQ(h.started.size(), 1u);
    EXPECT_EQ(h.started[0].path, boost::filesystem::canonical(h.folder / "data/bin/run.sh").string());
    const std::vector<std::string> arguments = {"/id",     "skin-partner", "/package", "Maps",
                                                "/name",   "Zazid",        "/folder",  "Zazid",
                                                "/locale", "en",           "/skin",    "skin/start.sh"};
    EXPECT_EQ(h.started[0].arguments, arguments);
    EXPECT_EQ(h.view.launching, "Launching Orbiq Update (Zazid)");
    EXPECT_TRUE(h.view.messages.empty());
    EXPECT_EQ(h.view.ends, 1);
    EXPECT_EQ(h.service.cancels,
              (std::vector<std::pair<std::string, bool>>{{"package-id", false}, {"skin-id", false}}));
}

TEST(Dialog, LaunchFailureShowsTheLaunchFailedMessage) {
    struct Case {
        const char* name;
        bool startResult;
        bool runFileExists;
    };
    for (const Case c : {Case{"the start fails", false, true}, Case{"the run file is missing", true, false}}) {
        SCOPED_TRACE(c.name);
        Harness h;
        h.launchResult = c.startResult;
        if (c.runFileExists) h.PutRunFile("run.sh");
        h.view.whileOpen = [&](DialogEvents&) {
            h.service.Set("package-id", TransferState::Complete, TransferError::None, 10, 10, "run.sh");
            h.service.Set("skin-id", TransferState::Complete, TransferError::None, 10, 10, "");
            h.Poll();
        };
        h.dialog->Run();
        EXPECT_EQ(h.view.launching, "Launching Orbiq Update (Zazid)");
        ASSERT_EQ(h.view.messages.size(), 1u);
        EXPECT_EQ(h.view.messages[0].first, "Orbiq Update (Zazid) Error");
        EXPECT_EQ(h.view.messages[0].second,
                  "Orbiq Update (Zazid) could not be launched. Please visit " + kSupport + " for further assistance.");
        EXPECT_EQ(h.view.ends, 1);
    }
}

TEST(Dialog, CompletionAfterTheUserClosedNeverLaunches) {
    Harness h;
    h.PutRunFile("run.sh");
    h.view.whileOpen = [&](DialogEvents& events) {
        events.OnCancel();
        h.service.Set("package-id", TransferState::Complete, TransferError::None, 10, 10, "run.sh");
        h.service.Set("skin-id", TransferState::Complete, TransferError::None, 10, 10, "");
        h.Poll();
    };
    h.dialog->Run();
    EXPECT_TRUE(h.started.empty());
    EXPECT_TRUE(h.view.messages.empty());
    EXPECT_EQ(h.view.launching, "");
}

TEST(Dialog, FailedCreationShowsTheErrorInsteadOfWaiting) {
    for (const std::vector<std::string>& ids :
         {std::vector<std::string>{""}, std::vector<std::string>{"package-id", ""}}) {
        SCOPED_TRACE(ids.size() == 1 ? "the package" : "the skin");
        Harness h(ids);
        h.dialog->Run();
        ASSERT_EQ(h.view.messages.size(), 1u);
        EXPECT_EQ(h.view.messages[0].second, kUnexpected);
        EXPECT_EQ(h.view.ends, 1);
        EXPECT_EQ(h.service.creations.size(), ids.size()) << "no skin after a failed package";
    }
}

TEST(Dialog, FinalStatusWithoutErrorThatIsNotCompleteShowsTheUnexpectedErrorOnlyWhileOpen) {
    for (const TransferState state : {TransferState::Suspended, TransferState::Cancelled, TransferState::None}) {
        for (const bool closedFirst : {false, true}) {
            SCOPED_TRACE(std::to_string(static_cast<int>(state)) + (closedFirst ? " after close" : " while open"));
            Harness h;
            h.view.whileOpen = [&](DialogEvents& events) {
                if (closedFirst) events.OnCancel();
                h.service.Set("package-id", state);
                h.Poll();
            };
            h.dialog->Run();
            if (closedFirst) {
                EXPECT_TRUE(h.view.messages.empty());
            } else {
                ASSERT_EQ(h.view.messages.size(), 1u);
                EXPECT_EQ(h.view.messages[0].second, kUnexpected);
            }
            EXPECT_EQ(h.view.ends, 1);
        }
    }
}

TEST(Dialog, SecondErrorAfterCloseIsStillShownAndClosesNothingMore) {
    Harness h;
    h.view.whileOpen = [&](DialogEvents&) {
        h.service.Set("package-id", TransferState::Transferring, TransferError::NetworkError);
        h.service.Set("skin-id", TransferState::Transferring, TransferError::InsufficientSpace);
        h.Poll();
    };
    h.dialog->Run();
    ASSERT_EQ(h.view.messages.size(), 2u);
    EXPECT_EQ(h.view.messages[1].second, "Not enough storage. Free some space and please try again.");
    EXPECT_EQ(h.view.ends, 1);
}

TEST(Dialog, ClosedBeforeItOpensStartsNothingAndRunsOnce) {
    Harness h;
    h.dialog->OnCancel();
    h.dialog->Run();
    h.dialog->Run();
    EXPECT_EQ(h.view.runs, 1);
    EXPECT_TRUE(h.service.creations.empty());
}

// A view whose loop waits for EndModal, as a window's does, while the
// monitor reports on its own thread.
class WaitingView : public DialogView {
public:
    void RunModal(DialogEvents& events) override {
        events.OnInitialize();
        std::unique_lock<std::mutex> guard(mutex_);
        ended_.wait_for(guard, std::chrono::seconds(20), [this] { return ended; });
    }
    void EndModal() override {
        std::lock_guard<std::mutex> guard(mutex_);
        ended = true;
        ended_.notify_all();
    }
    void SetTitle(const std::string&) override {}
    void ShowLanguageChoice(const std::vector<std::string>&) override {}
    void ShowProgress() override {}
    void SetProgress(int) override {}
    void SetStatusText(const std::string&) override {}
    void SetDetailText(const std::string&) override {}
    void ShowLaunching(const std::string& text) override {
        std::lock_guard<std::mutex> guard(mutex_);
        launching = text;
    }
    void ShowMessage(const std::string&, const std::string& text) override {
        std::lock_guard<std::mutex> guard(mutex_);
        messages.push_back(text);
    }

    std::mutex mutex_;
    std::condition_variable ended_;
    bool ended = false;
    std::string launching;
    std::vector<std::string> messages;
};

// Transfers initialized at once that complete as soon as they are started.
class CompletingService : public FakeService {
public:
    using FakeService::FakeService;
    using FakeService::Start;
    using FakeService::Transfer;
    TransferStatus Transfer(const std::string& partnerId, const std::string& packageId,
                            const std::string& versionId) override {
        TransferStatus created = FakeService::Transfer(partnerId, packageId, versionId);
        Set(created.transferId, TransferState::Initialized);
        return created;
    }
    TransferStatus Start(const std::string& transferId, const std::string& destPath) override {
        FakeService::Start(transferId, destPath);
        Set(transferId, TransferState::Complete, TransferError::None, 10, 10,
            transferId == "package-id" ? "run.sh" : "");
        return Update(transferId);
    }
};

TEST(Dialog, RunsToTheLaunchOnTheMonitorsOwnThread) {
    Harness h;
    h.PutRunFile("run.sh");
    CompletingService service({"package-id", "skin-id"});
    TransferMonitorImpl monitor(&service, std::chrono::milliseconds(10));
    WaitingView view;
    std::vector<Started> started;
    Dialog dialog(service, monitor, h.locale, h.configuration, h.messages, view,
                  [&](const std::string& path) { return std::make_unique<FakeProcess>(path, true, started); });
    monitor.Start();
    dialog.Run();
    // No report may reach the dialog after this scope destroys it.
    monitor.Stop();
    std::lock_guard<std::mutex> guard(view.mutex_);
    EXPECT_TRUE(view.ended) << "closed after the launch";
    EXPECT_EQ(view.launching, "Launching Orbiq Update (Zazid)");
    EXPECT_TRUE(view.messages.empty());
    EXPECT_EQ(started.size(), 1u);
}

TEST(Dialog, SingletonIsCreatedOnceAndOnlyThenFound) {
    Harness h;
    try {
        Dialog::GetSingleton();
        FAIL() << "no singleton yet";
    } catch (const std::logic_error& error) {
        EXPECT_STREQ(error.what(), "Dialog::GetSingleton called without CreateSingleton");
    }
    Dialog& created = Dialog::CreateSingleton(h.service, h.monitor, h.locale, h.configuration, h.messages, h.view);
    EXPECT_EQ(&Dialog::GetSingleton(), &created);
    try {
        Dialog::CreateSingleton(h.service, h.monitor, h.locale, h.configuration, h.messages, h.view);
        FAIL() << "created twice";
    } catch (const std::logic_error& error) {
        EXPECT_STREQ(error.what(), "Dialog::CreateSingleton called multiple times");
    }
}

}  // namespace
}  // namespace vrexa::updater::dialog_test
