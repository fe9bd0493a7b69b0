#include "tools/vrexa/CliSetup.h"

#include <sys/stat.h>
#include <sys/time.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>

#include "tests/support/TestFolder.h"
#include "tests/support/transfer/TempFolderFilesystem.h"
#include "transfer/ManifestStore.h"
#include "transfer/TransferManifest.h"

namespace vrexa::cli::cli_setup_test {
namespace {

using testsupport::TempFolderFilesystem;
using testsupport::TestFolder;

CliOptions Parse(const std::vector<std::string>& args) {
    return ParseCommandLine(
        args, [](const std::string&) { return std::nullopt; }, "/work");
}

TEST(CliSetupTest, SettingsTakeTheGivenValuesAndKeepTheEngineDefaultsOtherwise) {
    const TransferSettings defaults;
    const TransferSettings plain = SettingsFor(Parse(
        {"download", "--partner", "p", "--package", "q", "--host", "127.0.0.1:81", "--events-url", "http://e", "d"}));
    EXPECT_EQ(plain.manifestHost, "127.0.0.1:81");
    EXPECT_EQ(plain.eventsAnalyticsUrl, "http://e");
    EXPECT_EQ(plain.geolocationUrl, "http://e/geo-location");
    EXPECT_EQ(plain.transferThreads, defaults.transferThreads);
    EXPECT_EQ(plain.maxRunningWorks, defaults.maxRunningWorks);
    EXPECT_EQ(plain.parallelItems, defaults.parallelItems);
    EXPECT_EQ(plain.logMask, defaults.logMask);
    EXPECT_EQ(plain.transfersFolder, "Quenlar/Vrexa/transfers");
    EXPECT_EQ(plain.logsFolder, "Quenlar/Vrexa/logs");
    EXPECT_TRUE(plain.analyticsEnabled);
    EXPECT_EQ(plain.caFile, "");
    EXPECT_EQ(plain.rateLimit, 0u);

    const TransferSettings tuned =
        SettingsFor(Parse({"download", "--partner", "p", "--package", "q", "--threads", "7", "--parallel", "2",
                           "--log-mask", "5", "--transfer-analytics-url", "http://t", "--no-analytics", "--cacert",
                           "/etc/our-ca.pem", "--limit-rate", "500K", "d"}));
    EXPECT_EQ(tuned.caFile, "/etc/our-ca.pem");
    EXPECT_EQ(tuned.transferThreads, 7);
    EXPECT_EQ(tuned.maxRunningWorks, 7);
    EXPECT_EQ(tuned.parallelItems, 2);
    EXPECT_EQ(tuned.rateLimit, 500u * 1024);
    EXPECT_EQ(tuned.logMask, 5u);
    EXPECT_EQ(tuned.transferAnalyticsUrl, "http://t");
    EXPECT_FALSE(tuned.analyticsEnabled);
}

TEST(CliSetupTest, TrustedKeysAreReadInOrderAndABadOneNamesItsFile) {
    TestFolder folder;
    const std::string first =
        folder.Put("a.pub", "untrusted comment: a\nRWQBW/JEY8LUIgjmea+hb037nwSKg7sg2L9NV+DnW5GkENZgtCaMMCOB\n");
    const std::string second = folder.Put("b.pub", "RWQCW/JEY8LUIgjmea+hb037nwSKg7sg2L9NV+DnW5GkENZgtCaMMCOB\n");
    const CliOptions options =
        Parse({"download", "--partner", "p", "--package", "q", "--trusted-key", first, "--trusted-key=" + second, "d"});
    const TransferSettings settings = SettingsFor(options);
    ASSERT_EQ(settings.trustedKeys.size(), TransferSettings().trustedKeys.size() + 2);
    EXPECT_EQ(settings.trustedKeys.rbegin()[1], TestFolder::Content(first));
    EXPECT_EQ(settings.trustedKeys.back(), TestFolder::Content(second));
    // Relative to the working directory, like the destination.
    EXPECT_EQ(
        Parse({"download", "--partner", "p", "--package", "q", "--trusted-key", "k/../v.pub", "d"}).trustedKeyFiles,
        std::vector<std::string>{"/work/v.pub"});

    const std::string notKey = folder.Put("c.pub", "untrusted comment: c\nhello\n");
    const std::map<std::string, std::string> bad = {
        {folder / "missing.pub", "cannot read the trusted key " + (folder / "missing.pub")},
        {notKey, "the trusted key " + notKey + " is not a public key: "},
    };
    for (const auto& [file, message] : bad) {
        try {
            SettingsFor(Parse({"download", "--partner", "p", "--package", "q", "--trusted-key", file, "d"}));
            ADD_FAILURE() << file << " was taken";
        } catch (const std::runtime_error& error) {
            EXPECT_EQ(std::string(error.what()).rfind(message, 0), 0u) << error.what();
        }
    }
}

// One value for every kind of connection; where it is longer than the
// engine's own for a kind, that kind's overall limits grow by the difference.
TEST(CliSetupTest, AConnectTimeoutReplacesEveryConnectSettingAndKeepsTheTimeAfterConnecting) {
    const TransferSettings defaults;
    ASSERT_EQ(defaults.exploreConnectTimeout, 2);
    ASSERT_EQ(defaults.minConnectTimeout, 3);
    ASSERT_EQ(defaults.geolocationConnectTimeout, 5);
    ASSERT_EQ(defaults.manifestConnectTimeout, 10);
    ASSERT_EQ(defaults.analyticsConnectTimeout, 10);
    ASSERT_EQ(defaults.maxConnectTimeout, 15);
    struct Case {
        int seconds;
        // manifest: one attempt, first byte, every attempt; geolocation;
        // analytics; chunk request least; exploring request least.
        std::vector<int> overall;
    };
    const Case cases[] = {
        {1, {30, 25, 60, 10, 10, 10, 3}},
        {7, {30, 25, 60, 12, 10, 14, 8}},
        {40, {60, 55, 90, 45, 40, 47, 41}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seconds);
        const TransferSettings settings = SettingsFor(Parse(
            {"download", "--partner", "p", "--package", "q", "--connect-timeout", std::to_string(c.seconds), "d"}));
        for (int connect :
             {settings.manifestConnectTimeout, settings.geolocationConnectTimeout, settings.analyticsConnectTimeout,
              settings.minConnectTimeout, settings.maxConnectTimeout, settings.exploreConnectTimeout}) {
            EXPECT_EQ(connect, c.seconds);
        }
        EXPECT_EQ(settings.proxyConnectTimeout, c.seconds * 1000);
        EXPECT_EQ(
            std::vector<int>({settings.manifestTimeout, settings.manifestFirstByteTimeout,
                              settings.manifestDocumentTimeout, settings.geolocationTimeout, settings.analyticsTimeout,
                              settings.minRequestTimeout, settings.exploreMinRequestTimeout}),
            c.overall);
    }
    // Without the option every one stays the engine's.
    const TransferSettings plain = SettingsFor(Parse({"download", "--partner", "p", "--package", "q", "d"}));
    EXPECT_EQ(
        std::vector<int>({plain.manifestConnectTimeout, plain.manifestTimeout, plain.geolocationConnectTimeout,
                          plain.analyticsConnectTimeout, plain.minConnectTimeout, plain.maxConnectTimeout,
                          plain.exploreConnectTimeout, plain.minRequestTimeout}),
        std::vector<int>({defaults.manifestConnectTimeout, defaults.manifestTimeout, defaults.geolocationConnectTimeout,
                          defaults.analyticsConnectTimeout, defaults.minConnectTimeout, defaults.maxConnectTimeout,
                          defaults.exploreConnectTimeout, defaults.minRequestTimeout}));
    EXPECT_EQ(plain.logFile, "");
    EXPECT_EQ(
        SettingsFor(Parse({"download", "--partner", "p", "--package", "q", "--log-file", "/srv/v.log", "d"})).logFile,
        "/srv/v.log");
}

// What the user is told about the log file they named, before anything runs.
TEST(CliSetupTest, ALogFileIsCreatedPrivateOrKeptAndOneThatCannotTakeTheLogIsRefusedWithItsReason) {
    TestFolder temp;
    const std::string fresh = temp / "fresh.log";
    CheckLogFile(fresh);
    struct stat status {};
    ASSERT_EQ(::stat(fresh.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0600u);
    EXPECT_EQ(status.st_size, 0);
    const std::string kept = temp.Put("kept.log", "earlier lines\n");
    ASSERT_EQ(::chmod(kept.c_str(), 0640), 0);
    CheckLogFile(kept);
    EXPECT_EQ(TestFolder::Content(kept), "earlier lines\n");
    ASSERT_EQ(::stat(kept.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0640u);

    const std::string target = temp.Put("target.txt", "untouched");
    const std::string link = temp / "link.log";
    ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
    const std::string dangling = temp / "dangling.log";
    ASSERT_EQ(::symlink((temp / "nowhere").c_str(), dangling.c_str()), 0);
    const std::string folder = temp / "folder.log";
    std::filesystem::create_directory(folder);
    const std::string fifo = temp / "fifo.log";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string locked = temp.Put("locked.log", "");
    ASSERT_EQ(::chmod(locked.c_str(), 0400), 0);
    std::vector<std::pair<std::string, std::string>> refused = {
        {link, "the log file " + link + " is a symbolic link; give the file itself"},
        {dangling, "the log file " + dangling + " is a symbolic link; give the file itself"},
        {folder, "the log file " + folder + " is a folder"},
        {fifo, "the log file " + fifo + " is not a regular file"},
        {temp / "missing/run.log",
         "cannot open the log file " + (temp / "missing/run.log") + ": No such file or directory"},
    };
    // The administrator writes whatever the mode says.
    if (::geteuid() != 0) refused.push_back({locked, "cannot open the log file " + locked + ": Permission denied"});
    for (const auto& [path, sentence] : refused) {
        try {
            CheckLogFile(path);
            ADD_FAILURE() << path << " was taken";
        } catch (const LocalFileError& error) {
            EXPECT_EQ(std::string(error.what()), sentence);
        }
    }
    EXPECT_EQ(TestFolder::Content(target), "untouched");
    EXPECT_FALSE(std::filesystem::exists(temp / "nowhere"));
    EXPECT_TRUE(std::filesystem::is_empty(folder));
}

TransferParams Params(const std::string& id, const std::string& package, const std::string& dest) {
    TransferParams params;
    params.transferId = id;
    params.partnerId = "p1";
    params.packageId = package;
    params.versionId = "v1";
    params.destPath = dest;
    return params;
}

TEST(CliSetupTest, StoredTransfersAreTheReadableRecordsOfTheirOwnIdInIdOrder) {
    TestFolder temp;
    TempFolderFilesystem filesystem(temp.Path());
    const std::string folder = "Quenlar/Vrexa/transfers";
    const std::string first = "0000000000000000000000000000000a";
    const std::string second = "ffffffffffffffffffffffffffffff01";
    JsonTempFileManifestStore<TransferManifest> store(folder, filesystem);
    for (const TransferParams& params : {Params(second, "maps", "/srv/b"), Params(first, "game", "/srv/a")}) {
        TransferManifest manifest(params);
        ASSERT_TRUE(store.Write(params.transferId, manifest));
    }
    // A record under another transfer's name, a broken one, and files that
    // are no record at all.
    const std::string copied = "11111111111111111111111111111111";
    temp.Put(folder + "/" + copied + ".json", TestFolder::Content(temp / (folder + "/" + first + ".json")));
    temp.Put(folder + "/22222222222222222222222222222222.json", "{\"transferId\":");
    temp.Put(folder + "/notes.json", "{}");
    temp.Put(folder + "/33333333333333333333333333333333.json.tmp", "{}");

    const std::vector<TransferParams> stored = StoredTransfers(filesystem, folder);
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_EQ(StoredTransferLine(stored[0]), first + "\tsuspended\tp1\tgame\tv1\t/srv/a");
    EXPECT_EQ(StoredTransferLine(stored[1]), second + "\tsuspended\tp1\tmaps\tv1\t/srv/b");
}

TEST(CliSetupTest, NoStoreFolderListsNothingAndNoTemporaryFolderIsAnError) {
    TestFolder temp;
    TempFolderFilesystem filesystem(temp.Path());
    EXPECT_TRUE(StoredTransfers(filesystem, "Quenlar/Vrexa/transfers").empty());
    TempFolderFilesystem nowhere("");
    EXPECT_THROW(StoredTransfers(nowhere, "Quenlar/Vrexa/transfers"), std::runtime_error);
}

TEST(CliSetupTest, AListedLineIsOneRecordWhateverTheValuesHold) {
    EXPECT_EQ(StoredTransferLine(Params("0123456789abcdef0123456789abcdef", "a\tb", "/srv/x\ny\rz")),
              "0123456789abcdef0123456789abcdef\tsuspended\tp1\ta b\tv1\t/srv/x y z");
}

TEST(CliSetupTest, AListedJsonObjectHoldsTheValuesEscaped) {
    EXPECT_EQ(StoredTransferJson(Params("0123456789abcdef0123456789abcdef", "a\"b", "/srv/x\ny"), true),
              "{\"transferId\":\"0123456789abcdef0123456789abcdef\",\"state\":\"running\",\"partnerId\":\"p1\","
              "\"packageId\":\"a\\\"b\","
              "\"versionId\":\"v1\",\"dest\":\"/srv/x\\ny\",\"running\":true}");
}

TEST(CliSetupTest, ALineSaysWhetherItsTransferRunsAndForWhichPartner) {
    const TransferParams params = Params("0123456789abcdef0123456789abcdef", "a", "/srv/x");
    for (const bool running : {true, false}) {
        const std::string state = running ? "running" : "suspended";
        EXPECT_EQ(StoredTransferLine(params, running),
                  "0123456789abcdef0123456789abcdef\t" + state + "\tp1\ta\tv1\t/srv/x");
        EXPECT_EQ(
            StoredTransferJson(params, running),
            "{\"transferId\":\"0123456789abcdef0123456789abcdef\",\"state\":\"" + state +
                "\",\"partnerId\":\"p1\",\"packageId\":\"a\",\"versionId\":\"v1\",\"dest\":\"/srv/x\",\"running\":" +
                (running ? "true" : "false") + "}");
    }
}

// Stored entries look the same whatever became of their transfer (complete
// under an older tool, failed, suspended): what decides is whether one is
// running now and how long ago it was stored.
struct PruneCase {
    std::string name;
    int storedDaysAgo;
    bool running;
    std::optional<int> olderThanDays;
    bool removed;
};

class PruneTest : public ::testing::TestWithParam<PruneCase> {};

TEST_P(PruneTest, ForgetsWhatIsNotRunningAndOldEnough) {
    const PruneCase& c = GetParam();
    TestFolder temp;
    TempFolderFilesystem filesystem(temp.Path());
    const std::string folder = "Quenlar/Vrexa/transfers";
    const std::string id = "0123456789abcdef0123456789abcdef";
    const std::string other = "fedcba9876543210fedcba9876543210";
    JsonTempFileManifestStore<TransferManifest> store(folder, filesystem);
    for (const std::string& written : {id, other}) {
        TransferManifest manifest(Params(written, "game", "/srv/" + written));
        ASSERT_TRUE(store.Write(written, manifest));
    }
    const auto now = std::chrono::system_clock::now();
    const std::string path = temp / (folder + "/" + id + ".json");
    const std::time_t stored = std::chrono::system_clock::to_time_t(now - std::chrono::hours(24) * c.storedDaysAgo);
    const struct timeval times[2] = {{stored, 0}, {stored, 0}};
    ASSERT_EQ(::utimes(path.c_str(), times), 0);
    // The other entry is running throughout, so the folder never empties.
    std::vector<DestinationHolder> holders = {{other, "/srv/" + other}};
    if (c.running) holders.push_back({id, "/srv/" + id});

    std::optional<std::chrono::seconds> olderThan;
    if (c.olderThanDays) olderThan = std::chrono::hours(24) * *c.olderThanDays;
    const std::vector<std::string> removed = PruneStoredTransfers(filesystem, folder, holders, olderThan, now);
    EXPECT_EQ(removed, c.removed ? std::vector<std::string>{id} : std::vector<std::string>{});
    EXPECT_EQ(std::filesystem::exists(path), !c.removed);
    EXPECT_TRUE(std::filesystem::exists(temp / (folder + "/" + other + ".json")));
}

INSTANTIATE_TEST_SUITE_P(Cases, PruneTest,
                         ::testing::Values(PruneCase{"StoppedIsForgotten", 0, false, std::nullopt, true},
                                           PruneCase{"RunningIsKept", 30, true, std::nullopt, false},
                                           PruneCase{"OlderThanTheAgeIsForgotten", 10, false, 7, true},
                                           PruneCase{"YoungerThanTheAgeIsKept", 3, false, 7, false},
                                           PruneCase{"OldButRunningIsKept", 10, true, 7, false},
                                           PruneCase{"ZeroDaysForgetsAnythingStoppedInThePast", 1, false, 0, true}),
                         [](const ::testing::TestParamInfo<PruneCase>& info) { return info.param.name; });

TEST(CliSetupTest, PruneAlsoForgetsEntriesThatCannotBeRead) {
    TestFolder temp;
    TempFolderFilesystem filesystem(temp.Path());
    const std::string folder = "Quenlar/Vrexa/transfers";
    const std::string broken = "22222222222222222222222222222222";
    temp.Put(folder + "/" + broken + ".json", "{\"transferId\":");
    temp.Put(folder + "/notes.txt", "mine");
    EXPECT_EQ(PruneStoredTransfers(filesystem, folder, {}, std::nullopt, std::chrono::system_clock::now()),
              std::vector<std::string>{broken});
    EXPECT_EQ(TestFolder::Content(temp / (folder + "/notes.txt")), "mine");
}

TEST(CliSetupTest, RemoveForgetsOneStoppedTransferOnly) {
    TestFolder temp;
    TempFolderFilesystem filesystem(temp.Path());
    const std::string folder = "Quenlar/Vrexa/transfers";
    const std::string id = "0123456789abcdef0123456789abcdef";
    JsonTempFileManifestStore<TransferManifest> store(folder, filesystem);
    TransferManifest manifest(Params(id, "game", "/srv/a"));
    ASSERT_TRUE(store.Write(id, manifest));

    EXPECT_EQ(RemoveStoredTransfer(filesystem, folder, id, {{id, "/srv/a"}}), RemoveOutcome::Running);
    EXPECT_EQ(StoredTransfers(filesystem, folder).size(), 1u);
    EXPECT_EQ(RemoveStoredTransfer(filesystem, folder, id, {}), RemoveOutcome::Removed);
    EXPECT_TRUE(StoredTransfers(filesystem, folder).empty());
    EXPECT_EQ(RemoveStoredTransfer(filesystem, folder, id, {}), RemoveOutcome::NotStored);
}

TEST(CliSetupTest, TheDataFoldersArePrivateAndALinkedOneIsRefused) {
    TestFolder temp;
    TempFolderFilesystem filesystem(temp.Path());
    TransferSettings settings;
    EnsureDataFolders(filesystem, settings);
    for (const std::string& folder : {std::string("Quenlar"), std::string("Quenlar/Vrexa"), settings.transfersFolder,
                                      settings.logsFolder, settings.locksFolder}) {
        struct stat status {};
        ASSERT_EQ(::lstat((temp / folder).c_str(), &status), 0) << folder;
        EXPECT_EQ(status.st_mode & 07777, 0700u) << folder;
    }

    TestFolder other;
    TempFolderFilesystem planted(other.Path());
    std::filesystem::create_directories(other / "Quenlar");
    std::filesystem::create_directory_symlink(temp / "Quenlar/Vrexa", other / "Quenlar/Vrexa");
    EXPECT_THROW(EnsureDataFolders(planted, settings), std::runtime_error);
    TempFolderFilesystem nowhere("");
    EXPECT_THROW(EnsureDataFolders(nowhere, settings), std::runtime_error);
}

// Only run logs go, oldest first (their names say when), and only beyond
// the newest `keep`; whatever else is in the folder stays.
TEST(CliSetupTest, PruningLogsKeepsTheNewestRunLogsAndNothingElseIsTouched) {
    const std::vector<std::string> logs = {"Log.2026.01.02.00.00.00.txt",   "Log.2025.12.31.23.59.59.txt",
                                           "Log.2026.01.02.00.00.00.txt.1", "Log.2026.01.02.00.00.00.txt.10",
                                           "Log.2026.01.02.00.00.00.txt.2", "Log.2026.03.01.08.00.00.txt"};
    const struct {
        std::size_t keep;
        std::vector<std::string> removed;  // in the order removed
    } cases[] = {
        {10, {}},
        {6, {}},
        {2,
         {"Log.2025.12.31.23.59.59.txt", "Log.2026.01.02.00.00.00.txt", "Log.2026.01.02.00.00.00.txt.1",
          "Log.2026.01.02.00.00.00.txt.2"}},
        {0,
         {"Log.2025.12.31.23.59.59.txt", "Log.2026.01.02.00.00.00.txt", "Log.2026.01.02.00.00.00.txt.1",
          "Log.2026.01.02.00.00.00.txt.2", "Log.2026.01.02.00.00.00.txt.10", "Log.2026.03.01.08.00.00.txt"}},
    };
    for (const auto& c : cases) {
        TestFolder temp;
        TempFolderFilesystem filesystem(temp.Path());
        const std::string folder = "Quenlar/Vrexa/logs";
        for (const std::string& name : logs)
            temp.Put(folder + "/" + name, name);
        // Not run logs, or not files: a note, a name close to a log's, a
        // folder and a link named like old logs.
        temp.Put(folder + "/notes.txt", "mine");
        temp.Put(folder + "/Log.2020.01.01.00.00.00.txt.bak", "mine");
        temp.Put("elsewhere/target", "mine");
        std::filesystem::create_directories(temp / (folder + "/Log.2019.01.01.00.00.00.txt"));
        std::filesystem::create_symlink(temp / "elsewhere/target", temp / (folder + "/Log.2018.01.01.00.00.00.txt"));

        EXPECT_EQ(PruneLogs(filesystem, folder, c.keep), c.removed) << c.keep;
        std::set<std::string> left;
        for (const auto& entry : std::filesystem::directory_iterator(temp / folder))
            left.insert(entry.path().filename().string());
        for (const std::string& name : logs) {
            const bool removed = std::find(c.removed.begin(), c.removed.end(), name) != c.removed.end();
            EXPECT_EQ(left.count(name), removed ? 0u : 1u) << c.keep << " " << name;
        }
        for (const char* name : {"notes.txt", "Log.2020.01.01.00.00.00.txt.bak", "Log.2019.01.01.00.00.00.txt",
                                 "Log.2018.01.01.00.00.00.txt"})
            EXPECT_EQ(left.count(name), 1u) << c.keep << " " << name;
        EXPECT_EQ(TestFolder::Content(temp / "elsewhere/target"), "mine");
    }
}

}  // namespace
}  // namespace vrexa::cli::cli_setup_test
