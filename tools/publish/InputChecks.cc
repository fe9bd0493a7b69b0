#include "tools/publish/InputChecks.h"

#include <locale.h>
#include <wctype.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <system_error>

#include "manifest/ContainedPath.h"
#include "manifest/FileManifest.h"
#include "manifest/UrlParts.h"
#include "text/Utf8.h"
#include "tools/publish/Publisher.h"
#include "tools/publish/PublishMessages.h"

namespace vrexa::publish {
namespace {

namespace fs = std::filesystem;

// The path as a case-insensitive file system compares it: letters of every
// script in lower case where the C library knows how.
std::string FoldCase(const std::string& path) {
    static const locale_t utf8 = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    std::string folded;
    folded.reserve(path.size());
    for (std::size_t at = 0; at < path.size();) {
        const std::optional<char32_t> next = NextCodePoint(path, at);
        if (!next) {
            return path;  // refused by CheckFilePath
        }
        char32_t code = *next;
        if (code < 0x80) {
            code = (code >= 'A' && code <= 'Z') ? code | 0x20 : code;
        } else if (utf8 != static_cast<locale_t>(nullptr)) {
            code = static_cast<char32_t>(::towlower_l(static_cast<wint_t>(code), utf8));
        }
        AppendUtf8(folded, code);
    }
    return folded;
}

}  // namespace

bool IsControl(char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; }

// Identifiers become folder names and segments of the URLs the engine builds
// by resolving them as relative references, so they may hold nothing that a
// path or a relative reference would read differently: no separator, no
// scheme, query or fragment delimiter, no percent escape, no dot segment.
void CheckIdentifier(std::string_view what, const std::string& value) {
    if (value.empty()) {
        throw PublishError(std::string(what) + " must not be empty");
    }
    if (value == "." || value == "..") {
        throw PublishError(std::string(what) + " " + Quoted(value) + " would name a folder outside its place");
    }
    for (char c : value) {
        if (IsControl(c) || std::strchr("/\\?#%:", c) != nullptr) {
            throw PublishError(std::string(what) + " " + Quoted(value) +
                               " holds a character that cannot be part of a download path "
                               "(\"/\", \"\\\", \"?\", \"#\", \"%\", \":\" or a control character)");
        }
    }
}

// A file path is appended to the client's destination folder and, segment by
// segment percent-encoded, to the node's URL: any character a file name may
// hold on the client is fine ("?", "#", "%", ":", spaces, letters of any
// script), but the text must be UTF-8 like every string of the engine, and a
// backslash would be a separator on the clients.
void CheckFilePath(const std::string& path) {
    for (std::size_t at = 0; at < path.size();) {
        const std::optional<char32_t> code = NextCodePoint(path, at);
        if (!code) {
            throw PublishError("the file " + Quoted(path) + " has a name that is not UTF-8 text");
        }
        if (*code < 0x20 || *code == 0x7F || *code == '\\') {
            throw PublishError("the file " + Quoted(path) +
                               " has a name that cannot be part of a download path "
                               "(\"\\\" or a control character)");
        }
    }
    // The clients' own rule decides: a path they refuse makes a package that
    // can never be downloaded.
    if (!IsContainedPath(path)) {
        throw PublishError("the file " + Quoted(path) +
                           " cannot be downloaded: the clients would write it outside the destination folder "
                           "or onto another drive (a \"..\" folder, or a name that begins like a drive, "
                           "such as \"x:\"); rename it");
    }
    if (!IsPackageFilePath(path)) {
        throw PublishError("the file " + Quoted(path) +
                           " cannot be downloaded: its path has an empty or \".\" folder name");
    }
}

void CheckNodes(const std::vector<NodeSpec>& nodes, const std::vector<std::string>& removed) {
    std::set<std::string> ids;
    for (const auto& node : nodes) {
        if (node.id.empty() || node.host.empty()) {
            throw PublishError("a node needs an id and a host");
        }
        if (std::any_of(node.id.begin(), node.id.end(), IsControl)) {
            throw PublishError("the node id " + Quoted(node.id) + " holds a control character");
        }
        if (!ParseNodeHost(node.host)) {
            throw PublishError("the host of node " + Quoted(node.id) + ", " + Quoted(node.host) +
                               ", is not HOST[:PORT] or https://HOST[:PORT] (the clients would drop the node)");
        }
        if (node.path.empty() || node.path.front() != '/' || node.path.back() != '/') {
            throw PublishError("the path of node " + Quoted(node.id) + " must begin and end with \"/\"");
        }
        if (!IsNodePath(node.path)) {
            throw PublishError("the path of node " + Quoted(node.id) + ", " + Quoted(node.path) +
                               ", holds a \".\" or \"..\" folder (the clients would drop the node)");
        }
        if (!ids.insert(node.id).second) {
            throw PublishError("the node " + Quoted(node.id) + " is given more than once");
        }
    }
    for (const auto& id : removed) {
        if (ids.count(id) != 0) {
            throw PublishError("the node " + Quoted(id) + " is both given and to be removed");
        }
    }
}

std::vector<std::string> CheckCountries(const PublishOptions& options) {
    std::vector<std::string> codes;
    for (const auto& given : options.countries) {
        bool letters = given.size() == 2 && std::all_of(given.begin(), given.end(), [](char c) {
                           return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
                       });
        if (!letters) {
            throw PublishError("the country code " + Quoted(given) + " is not two letters");
        }
        // Geolocation answers carry upper-case codes and the engine compares
        // exactly, so "se" would never match.
        std::string code = given;
        for (char& c : code) {
            c = static_cast<char>(c & ~0x20);
        }
        if (std::find(codes.begin(), codes.end(), code) == codes.end()) {
            codes.push_back(code);
        }
    }
    if (options.policy == CountryPolicy::None && !codes.empty()) {
        throw PublishError("--country needs --policy Whitelist or Blacklist; with None every country may download");
    }
    if (options.policy != CountryPolicy::None && codes.empty()) {
        throw PublishError("--policy " + std::string(CountryPolicyName(options.policy)) +
                           " needs at least one --country");
    }
    return codes;
}

std::uint64_t ChunkCount(std::uint64_t size, std::uint32_t chunkSize) {
    return size / chunkSize + (size % chunkSize != 0 ? 1 : 0);
}

std::vector<SourceFile> ScanSource(const fs::path& root) {
    std::error_code error;
    if (!fs::is_directory(root, error)) {
        throw PublishError("the source folder " + Describe(root) + " is not a folder");
    }
    std::vector<SourceFile> files;
    try {
        for (const auto& entry : fs::recursive_directory_iterator(root)) {
            const fs::path& path = entry.path();
            std::string relative = path.lexically_relative(root).generic_string();
            if (entry.is_symlink()) {
                // A linked file is published with its content; a linked folder is
                // not walked into, and leaving it out silently would publish less
                // than the folder shows.
                fs::file_status target = fs::status(path, error);
                if (error || !fs::is_regular_file(target)) {
                    throw PublishError("the link " + Quoted(relative) +
                                       " in the source folder does not lead to a file");
                }
            } else if (entry.is_directory()) {
                continue;
            } else if (!entry.is_regular_file()) {
                throw PublishError(Quoted(relative) + " in the source folder is not a file or a folder");
            }
            files.push_back({relative, path, static_cast<std::uint64_t>(fs::file_size(path))});
        }
    } catch (const fs::filesystem_error& failure) {
        throw PublishError("cannot read the source folder: " + std::string(failure.what()));
    }
    if (files.empty()) {
        throw PublishError("the source folder " + Describe(root) + " holds no files");
    }
    std::sort(files.begin(), files.end(), [](const SourceFile& a, const SourceFile& b) { return a.path < b.path; });

    // Clients may write to case-insensitive file systems, where two such files
    // would overwrite each other and never verify.
    std::map<std::string, std::string> folded;
    for (const auto& file : files) {
        CheckFilePath(file.path);
        auto [it, inserted] = folded.emplace(FoldCase(file.path), file.path);
        if (!inserted) {
            throw PublishError("the files " + Quoted(it->second) + " and " + Quoted(file.path) +
                               " differ only in case; they would overwrite each other on many clients");
        }
    }
    return files;
}

void CheckRun(const std::string& run, const std::vector<SourceFile>& files, const fs::path& source) {
    if (run.empty()) {
        return;
    }
    if (std::any_of(files.begin(), files.end(), [&](const SourceFile& f) { return f.path == run; })) {
        return;
    }
    throw PublishError("the run file " + Quoted(run) + " is not among the files under " + Describe(source) +
                       "; give its path under that folder with \"/\" separators, exactly as spelled");
}

void CheckChunkCounts(const std::vector<SourceFile>& files, std::uint32_t chunkSize) {
    for (const auto& file : files) {
        if (ChunkCount(file.size, chunkSize) > FileManifest::kMaxChunkCount) {
            const std::uint64_t smallest =
                std::max<std::uint64_t>(file.size / FileManifest::kMaxChunkCount + 1, FileManifest::kMinChunkSize);
            throw PublishError("the file " + Quoted(file.path) + " (" + std::to_string(file.size) +
                               " bytes) has more chunks than a manifest can hold at a chunk size of " +
                               std::to_string(chunkSize) + " bytes; use a chunk size of at least " +
                               std::to_string(smallest));
        }
        if (!FileManifest::IsChunkSizeAllowed(chunkSize, file.size)) {
            throw PublishError("the chunk size of " + std::to_string(chunkSize) + " bytes is too small for the file " +
                               Quoted(file.path) + " (" + std::to_string(file.size) +
                               " bytes): the clients refuse chunks under " +
                               std::to_string(FileManifest::kMinChunkSize) + " bytes in a file of that size");
        }
    }
}

}  // namespace vrexa::publish
