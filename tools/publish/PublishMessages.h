#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace vrexa::publish {

// Text of the publisher's messages: a value in quotation marks, a path so,
// the system's words for an error number.
inline std::string Quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }
inline std::string Describe(const std::filesystem::path& path) { return Quoted(path.string()); }
inline std::string SystemMessage(int error) { return std::generic_category().message(error); }

}  // namespace vrexa::publish
