#include "analytics/JsonWriter.h"

#include <charconv>
#include <stdexcept>
#include <system_error>

namespace vrexa {

using boost::property_tree::ptree;

std::string ToJson(const ptree& tree) { return JsonTreeText(tree, kOutgoingJson); }

void WriteJson(std::ostream& out, const ptree& tree) {
    const std::string text = ToJson(tree);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

std::string FormatJsonDouble(double value) {
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 16);
    if (result.ec != std::errc()) throw std::logic_error("FormatJsonDouble ran out of room");
    return std::string(buffer, result.ptr);
}

}  // namespace vrexa
