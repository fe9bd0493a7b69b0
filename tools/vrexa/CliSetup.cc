#include "tools/vrexa/CliSetup.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <regex>
#include <stdexcept>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "file/Filesystem.h"
#include "file/posix/PrivateFolder.h"
#include "file/posix/UniqueDescriptor.h"
#include "manifest/Minisign.h"
#include "transfer/ManifestStore.h"
#include "tools/vrexa/StatusFormat.h"
#include "transfer/TransferManifest.h"

namespace vrexa::cli {

std::string ReadTrustedKey(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    std::string text;
    char buffer[4096];
    while (in && text.size() <= kMaxMinisignFileBytes) {
        in.read(buffer, sizeof buffer);
        text.append(buffer, static_cast<std::size_t>(in.gcount()));
    }
    if (!in.eof()) throw std::runtime_error("cannot read the trusted key " + file);
    try {
        ParseMinisignPublicKey(text);
    } catch (const MinisignFormatError& bad) {
        throw std::runtime_error("the trusted key " + file + " is not a public key: " + bad.what());
    }
    return text;
}

namespace {

// One connect timeout for every kind of request. A connection given longer
// than the engine allows for its kind would still be cut by the time the
// whole exchange may take, so each kind's overall limits grow by what its
// connection gained: the exchange keeps, after connecting, the time it had.
void UseConnectTimeout(TransferSettings& settings, int seconds) {
    const auto connect = [seconds](int& timeout, std::initializer_list<int*> overall) {
        const int gained = std::max(seconds - timeout, 0);
        for (int* limit : overall)
            *limit += gained;
        timeout = seconds;
    };
    connect(settings.manifestConnectTimeout,
            {&settings.manifestTimeout, &settings.manifestFirstByteTimeout, &settings.manifestDocumentTimeout});
    connect(settings.geolocationConnectTimeout, {&settings.geolocationTimeout});
    connect(settings.analyticsConnectTimeout, {&settings.analyticsTimeout});
    // Chunk requests: the optimizer adapts its timeout between the least and
    // the most; both are the one given, as is that of a node's first requests.
    connect(settings.minConnectTimeout, {&settings.minRequestTimeout});
    connect(settings.exploreConnectTimeout, {&settings.exploreMinRequestTimeout});
    settings.maxConnectTimeout = seconds;
    settings.proxyConnectTimeout = seconds * 1000;
}

}  // namespace

void CheckLogFile(const std::string& path) {
    const auto refuse = [&path](const std::string& what) { throw LocalFileError("the log file " + path + what); };
    struct stat status {};
    if (::lstat(path.c_str(), &status) == 0) {
        if (S_ISLNK(status.st_mode)) refuse(" is a symbolic link; give the file itself");
        if (S_ISDIR(status.st_mode)) refuse(" is a folder");
        if (!S_ISREG(status.st_mode)) refuse(" is not a regular file");
    }
    // Non-blocking: a pipe put at the name in between must not hold the open.
    const file::posix::UniqueDescriptor descriptor(
        ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600));
    if (!descriptor) {
        const int error = errno;
        if (error == ELOOP) refuse(" is a symbolic link; give the file itself");
        if (error == EISDIR) refuse(" is a folder");
        throw LocalFileError("cannot open the log file " + path + ": " + std::generic_category().message(error));
    }
    if (::fstat(descriptor.Get(), &status) != 0 || !S_ISREG(status.st_mode)) refuse(" is not a regular file");
}

TransferSettings SettingsFor(const CliOptions& options) {
    TransferSettings settings;
    settings.manifestHost = options.manifestHost;
    settings.caFile = options.caFile;
    settings.geolocationUrl = options.geolocationUrl;
    settings.eventsAnalyticsUrl = options.eventsUrl;
    settings.transferAnalyticsUrl = options.transferAnalyticsUrl;
    settings.analyticsEnabled = !options.noAnalytics;
    settings.reuseFrom = options.reuseFrom;
    if (options.threads) {
        // A workflow never runs more works at once than there are threads to
        // run them; both follow the count asked for, as their defaults do.
        settings.transferThreads = *options.threads;
        settings.maxRunningWorks = *options.threads;
    }
    if (options.parallel) settings.parallelItems = *options.parallel;
    settings.rateLimit = options.rateLimit;
    if (options.logMask) settings.logMask = *options.logMask;
    if (options.connectTimeout) UseConnectTimeout(settings, *options.connectTimeout);
    settings.logFile = options.logFile;
    for (const std::string& file : options.trustedKeyFiles)
        settings.trustedKeys.push_back(ReadTrustedKey(file));
    return settings;
}

namespace {

constexpr const char* kNoTempFolder =
    "there is no folder for this user's data: neither $XDG_CACHE_HOME nor $HOME is set and the user has no home in "
    "the password database";

std::string TempFolder(file::Filesystem& filesystem) {
    const std::string temp = filesystem.GetTempFolder();
    if (temp.empty()) throw std::runtime_error(kNoTempFolder);
    return temp;
}

std::filesystem::path EntryPath(file::Filesystem& filesystem, const std::string& transfersFolder,
                                const std::string& id) {
    return std::filesystem::path(TempFolder(filesystem)) / transfersFolder / (id + ".json");
}

// The ids of the entries in the store's folder, by file name, in id order.
std::vector<std::string> StoredIds(file::Filesystem& filesystem, const std::string& transfersFolder) {
    const std::string temp = TempFolder(filesystem);
    const std::string suffix = ".json";
    std::vector<std::string> ids;
    std::error_code error;
    for (std::filesystem::directory_iterator entry(std::filesystem::path(temp) / transfersFolder, error), end;
         !error && entry != end; entry.increment(error)) {
        const std::string name = entry->path().filename().string();
        if (name.size() <= suffix.size() || name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0) {
            continue;
        }
        const std::string id = name.substr(0, name.size() - suffix.size());
        if (IsTransferId(id)) ids.push_back(id);
    }
    std::sort(ids.begin(), ids.end());
    return ids;
}

}  // namespace

void EnsureDataFolders(file::Filesystem& filesystem, const TransferSettings& settings) {
    const std::string temp = TempFolder(filesystem);
    for (const std::string* folder : {&settings.transfersFolder, &settings.logsFolder, &settings.locksFolder})
        file::posix::EnsurePrivateFolder(temp, *folder);
}

namespace {

// "Log.2026.12.11.13.05.09.txt", and "....txt.1" for a second log in the
// same second.
bool IsRunLogName(const std::string& name) {
    static const std::regex pattern(R"(Log\.\d{4}\.\d{2}\.\d{2}\.\d{2}\.\d{2}\.\d{2}\.txt(\.\d+)?)");
    return std::regex_match(name, pattern);
}

}  // namespace

std::vector<std::string> PruneLogs(file::Filesystem& filesystem, const std::string& logsFolder, std::size_t keep) {
    const std::filesystem::path folder = std::filesystem::path(TempFolder(filesystem)) / logsFolder;
    std::vector<std::string> logs;
    std::error_code error;
    for (std::filesystem::directory_iterator entry(folder, error), end; !error && entry != end;
         entry.increment(error)) {
        const std::string name = entry->path().filename().string();
        std::error_code kind;
        if (IsRunLogName(name) && entry->symlink_status(kind).type() == std::filesystem::file_type::regular)
            logs.push_back(name);
    }
    // Oldest first; a ".N" log came after the one without.
    std::sort(logs.begin(), logs.end(), [](const std::string& a, const std::string& b) {
        const std::string base = ".txt";
        const auto stem = [&](const std::string& n) { return n.substr(0, n.find(base) + base.size()); };
        const auto number = [&](const std::string& n) {
            const std::size_t at = n.find(base) + base.size();
            return at < n.size() ? std::stoul(n.substr(at + 1)) : 0ul;
        };
        return stem(a) != stem(b) ? stem(a) < stem(b) : number(a) < number(b);
    });
    std::vector<std::string> removed;
    for (std::size_t i = 0; i + keep < logs.size(); ++i) {
        if (::unlink((folder / logs[i]).c_str()) == 0) removed.push_back(logs[i]);
    }
    return removed;
}

bool IsHeld(const std::vector<DestinationHolder>& holders, const std::string& transferId) {
    return std::any_of(holders.begin(), holders.end(),
                       [&](const DestinationHolder& holder) { return holder.transferId == transferId; });
}

RemoveOutcome RemoveStoredTransfer(file::Filesystem& filesystem, const std::string& transfersFolder,
                                   const std::string& transferId, const std::vector<DestinationHolder>& holders) {
    if (IsHeld(holders, transferId)) return RemoveOutcome::Running;
    JsonTempFileManifestStore<TransferManifest> store(transfersFolder, filesystem);
    return store.Remove(transferId) ? RemoveOutcome::Removed : RemoveOutcome::NotStored;
}

std::vector<std::string> PruneStoredTransfers(file::Filesystem& filesystem, const std::string& transfersFolder,
                                              const std::vector<DestinationHolder>& holders,
                                              std::optional<std::chrono::seconds> olderThan,
                                              std::chrono::system_clock::time_point now) {
    JsonTempFileManifestStore<TransferManifest> store(transfersFolder, filesystem);
    std::vector<std::string> removed;
    for (const std::string& id : StoredIds(filesystem, transfersFolder)) {
        if (IsHeld(holders, id)) continue;
        if (olderThan) {
            // An entry is written once, when its transfer first starts.
            struct stat status {};
            if (::lstat(EntryPath(filesystem, transfersFolder, id).c_str(), &status) != 0) continue;
            const auto stored = std::chrono::system_clock::from_time_t(status.st_mtime);
            if (now - stored <= *olderThan) continue;
        }
        if (store.Remove(id)) removed.push_back(id);
    }
    return removed;
}

std::vector<TransferParams> StoredTransfers(file::Filesystem& filesystem, const std::string& transfersFolder) {
    const std::vector<std::string> ids = StoredIds(filesystem, transfersFolder);
    JsonTempFileManifestStore<TransferManifest> store(transfersFolder, filesystem);
    std::vector<TransferParams> transfers;
    for (const std::string& id : ids) {
        TransferManifest manifest;
        // The same test a resume makes: a record naming another id is not
        // this transfer.
        if (store.Read(id, manifest) && manifest.GetParams().transferId == id) {
            transfers.push_back(manifest.GetParams());
        }
    }
    return transfers;
}

namespace {

const char* StoredState(bool running) { return running ? "running" : "suspended"; }

}  // namespace

std::string StoredTransferJson(const TransferParams& params, bool running) {
    return "{\"transferId\":" + JsonQuoted(params.transferId) + ",\"state\":\"" + StoredState(running) +
           "\",\"partnerId\":" + JsonQuoted(params.partnerId) + ",\"packageId\":" + JsonQuoted(params.packageId) +
           ",\"versionId\":" + JsonQuoted(params.versionId) + ",\"dest\":" + JsonQuoted(params.destPath) +
           ",\"running\":" + (running ? "true" : "false") + "}";
}

std::string StoredTransferLine(const TransferParams& params, bool running) {
    auto field = [](std::string text) {
        std::replace_if(
            text.begin(), text.end(), [](char c) { return c == '\t' || c == '\n' || c == '\r'; }, ' ');
        return text;
    };
    return field(params.transferId) + '\t' + StoredState(running) + '\t' + field(params.partnerId) + '\t' +
           field(params.packageId) + '\t' + field(params.versionId) + '\t' + field(params.destPath);
}

}  // namespace vrexa::cli
