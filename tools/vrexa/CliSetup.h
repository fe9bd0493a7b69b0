#pragma once

#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "tools/vrexa/CliOptions.h"
#include "transfer/DestinationLocks.h"
#include "transfer/TransferBehavior.h"
#include "transfer/TransferParams.h"

namespace vrexa {
namespace file {
class Filesystem;
}  // namespace file
}  // namespace vrexa

namespace vrexa::cli {

// The local file system refused something the user named (exit 7); the
// text is the sentence for the user.
class LocalFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Makes sure the run's log can be appended to the file the user named
// (--log-file): creates it (mode 0600) when missing and checks that it can be
// opened for writing. LocalFileError with a sentence naming it when it is a
// symbolic link (never followed: it could point anywhere), a folder, not a
// regular file, or cannot be opened (the system's reason given).
void CheckLogFile(const std::string& path);

// The engine settings for these options: the endpoints, threads,
// parallelism, log mask and trusted keys given; everything else, the folders
// of stored transfers and logs among them, keeps the engine's defaults.
// std::runtime_error naming the file when a trusted key cannot be read or is
// not a public key.
TransferSettings SettingsFor(const CliOptions& options);

// The text of a public key file, checked to be one.
std::string ReadTrustedKey(const std::string& file);

// The transfers stored under transfersFolder (relative to the file system's
// temporary-files folder), read through the store as a resuming process would
// read them, in id order. Files that are not a readable record of the
// transfer their name gives are left out. Throws std::runtime_error when
// there is no temporary-files folder.
std::vector<TransferParams> StoredTransfers(file::Filesystem& filesystem, const std::string& transfersFolder);

// Makes the folders of stored transfers, logs and destination locks private to
// this user (see file::posix::EnsurePrivateFolder) before anything in them is
// trusted or written. Throws std::runtime_error with a sentence for the user.
void EnsureDataFolders(file::Filesystem& filesystem, const TransferSettings& settings);

// "ID<TAB>STATE<TAB>PARTNER<TAB>PACKAGE<TAB>VERSION<TAB>DEST": one line of
// `vrexa list`, easy to cut into fields. STATE is "running" for a transfer
// writing into its destination now (it holds that folder), "suspended" for
// one waiting for `vrexa resume`. Tabs and line breaks inside a value are
// shown as spaces, so a line is always one record.
std::string StoredTransferLine(const TransferParams& params, bool running = false);

// The same record as one JSON object (`vrexa list --json`): transferId,
// state, partnerId, packageId, versionId, dest, running.
std::string StoredTransferJson(const TransferParams& params, bool running = false);

// Removes all but the newest `keep` run logs (files named "Log.*.txt", or
// with a ".N" after it, in logsFolder under the temporary-files folder; their
// names sort by the time they were made) and returns the names removed.
// Anything else in the folder, and folders or links' targets, are left alone.
std::vector<std::string> PruneLogs(file::Filesystem& filesystem, const std::string& logsFolder, std::size_t keep);

// The header `vrexa list` prints above its lines on a terminal.
inline constexpr const char* kStoredTransferHeader = "ID\tSTATE\tPARTNER\tPACKAGE\tVERSION\tDESTINATION";

bool IsHeld(const std::vector<DestinationHolder>& holders, const std::string& transferId);

enum class RemoveOutcome { Removed, NotStored, Running };

// Forgets one stored transfer unless it is running now (holders); its files
// in the destination stay.
RemoveOutcome RemoveStoredTransfer(file::Filesystem& filesystem, const std::string& transfersFolder,
                                   const std::string& transferId, const std::vector<DestinationHolder>& holders);

// Forgets every stored entry (readable or not) that is not running now and,
// with olderThan, was stored longer ago than that before `now`. Returns the
// ids forgotten, in id order.
std::vector<std::string> PruneStoredTransfers(file::Filesystem& filesystem, const std::string& transfersFolder,
                                              const std::vector<DestinationHolder>& holders,
                                              std::optional<std::chrono::seconds> olderThan,
                                              std::chrono::system_clock::time_point now);

}  // namespace vrexa::cli
