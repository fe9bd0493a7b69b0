#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace vrexa {

// The highest rate a limit may name: 1024 GiB per second.
inline constexpr std::uint64_t kHighestByteRate = 1ull << 40;

// A rate in bytes per second as people write it: digits, then nothing or
// one of K, M, G (either case) for units of 1024, 1024^2 and 1024^3 ("500K",
// "2M"). Nothing for any other text, for 0, and above kHighestByteRate.
std::optional<std::uint64_t> ParseByteRate(const std::string& text);

}  // namespace vrexa
