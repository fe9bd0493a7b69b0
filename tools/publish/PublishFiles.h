#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

#include "file/posix/UniqueDescriptor.h"

// The publisher's reads and writes of whole files, each failure a
// PublishError naming the file.
namespace vrexa::publish {

void WriteAll(int fd, const char* data, std::size_t size, const std::filesystem::path& path);

// A new file, readable by all: what it holds is served to everyone.
file::posix::UniqueDescriptor CreateFile(const std::filesystem::path& path);

// Closes the file, reporting a write the close revealed failed.
void FinishFile(file::posix::UniqueDescriptor& fd, const std::filesystem::path& path);

void WriteTextFile(const std::filesystem::path& path, const std::string& text);

// Up to size bytes; 0 at the end of the file.
std::size_t ReadSome(int fd, char* buffer, std::size_t size, const std::filesystem::path& path);

}  // namespace vrexa::publish
