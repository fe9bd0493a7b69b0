#include "text/ByteRate.h"

#include <gtest/gtest.h>

namespace vrexa::byte_rate_test {
namespace {

TEST(ByteRateTest, DigitsWithAnOptionalBinaryUnit) {
    const struct {
        const char* text;
        std::optional<std::uint64_t> rate;
    } cases[] = {
        {"1", 1},
        {"500K", 500ull << 10},
        {"500k", 500ull << 10},
        {"2M", 2ull << 20},
        {"1g", 1ull << 30},
        {"1024G", 1ull << 40},
        {"1025G", std::nullopt},
        {"999999999999", 999999999999ull},
        {"9999999999999", std::nullopt},
        {"0", std::nullopt},
        {"0K", std::nullopt},
        {"", std::nullopt},
        {"K", std::nullopt},
        {"2MB", std::nullopt},
        {"2T", std::nullopt},
        {"-1", std::nullopt},
        {" 5", std::nullopt},
        {"1.5M", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ParseByteRate(c.text), c.rate) << c.text;
}

}  // namespace
}  // namespace vrexa::byte_rate_test
