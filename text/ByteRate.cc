#include "text/ByteRate.h"

namespace vrexa {

std::optional<std::uint64_t> ParseByteRate(const std::string& text) {
    std::size_t digits = 0;
    while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9')
        ++digits;
    // Twelve digits are past the highest rate already; more could overflow.
    if (digits == 0 || digits > 12 || text.size() - digits > 1) return std::nullopt;
    std::uint64_t scale = 1;
    if (digits < text.size()) {
        switch (text[digits]) {
            case 'k':
            case 'K':
                scale = 1ull << 10;
                break;
            case 'm':
            case 'M':
                scale = 1ull << 20;
                break;
            case 'g':
            case 'G':
                scale = 1ull << 30;
                break;
            default:
                return std::nullopt;
        }
    }
    const std::uint64_t value = std::stoull(text.substr(0, digits)) * scale;
    if (value == 0 || value > kHighestByteRate) return std::nullopt;
    return value;
}

}  // namespace vrexa
