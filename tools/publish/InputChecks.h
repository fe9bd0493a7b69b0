#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "tools/publish/PublishOptions.h"

// What the publisher checks before it writes anything: every input that
// would make a package the clients refuse, or one they would write wrongly,
// is a PublishError here.
namespace vrexa::publish {

bool IsControl(char c);

// An id that becomes a folder name and a segment of the download URLs;
// what names it in messages ("the partner id").
void CheckIdentifier(std::string_view what, const std::string& value);

// A file's path in the manifest, as the clients will read it.
void CheckFilePath(const std::string& path);

// The nodes given for the node list, and the ids to take out of it.
void CheckNodes(const std::vector<NodeSpec>& nodes, const std::vector<std::string>& removed);

// The policy's country codes in upper case, each once.
std::vector<std::string> CheckCountries(const PublishOptions& options);

// A file to publish, as found under the source folder.
struct SourceFile {
    std::string path;  // manifest path
    std::filesystem::path source;
    std::uint64_t size = 0;
};

std::uint64_t ChunkCount(std::uint64_t size, std::uint32_t chunkSize);

// The files under root, sorted by manifest path, each with a path the
// clients accept and none two that a case-insensitive file system would
// take for one.
std::vector<SourceFile> ScanSource(const std::filesystem::path& root);

// The run file, when one is given, is among the files.
void CheckRun(const std::string& run, const std::vector<SourceFile>& files, const std::filesystem::path& source);

// Every file fits a manifest at this chunk size, and the clients accept the
// size for it.
void CheckChunkCounts(const std::vector<SourceFile>& files, std::uint32_t chunkSize);

}  // namespace vrexa::publish
