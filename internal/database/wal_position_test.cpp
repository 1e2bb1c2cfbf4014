/*
 * Checks both text forms of a WAL position, the hexadecimal pair and the plain decimal, including
 * the malformed texts that must give nullopt.
 */
#include "internal/database/wal_position.h"

#include <gtest/gtest.h>

namespace database {
namespace {

// The first half is the upper 32 bits, so 16/B374D848 is 0x16B374D848. A half must fit in 32 bits:
// 100000000 is 2^32 and is refused.
TEST(WalPosition, ParsesTheTwoHexadecimalHalvesOfAnLsn) {
  const struct {
    const char* text;
    std::optional<WalPosition> position;
  } cases[] = {
      {"0/0", 0},
      {"0/3000148", 0x3000148},
      {"16/B374D848", (WalPosition{0x16} << 32) | 0xB374D848},
      {"FFFFFFFF/FFFFFFFF", ~WalPosition{0}},
      {"a/b", (WalPosition{0xA} << 32) | 0xB},
      {"", std::nullopt},
      {"16", std::nullopt},
      {"/1", std::nullopt},
      {"1/", std::nullopt},
      {"1/2/3", std::nullopt},
      {"G/1", std::nullopt},
      {"1/ 2", std::nullopt},
      {"-1/2", std::nullopt},
      {"100000000/0", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseWalPosition(c.text), c.position) << '"' << c.text << '"';
}

TEST(WalPosition, TheDecimalFormRoundTrips) {
  for (WalPosition position : {WalPosition{0}, WalPosition{0x16B374D848}, ~WalPosition{0}}) {
    EXPECT_EQ(ParseWalPositionText(WalPositionText(position)), position);
  }
  // The last text is 2^64, one past the largest position, so overflow must give nullopt, not wrap
  // to 0.
  for (const char* text : {"", "x", "12a", "-5", "18446744073709551616"}) {
    EXPECT_EQ(ParseWalPositionText(text), std::nullopt) << text;
  }
}

}  // namespace
}  // namespace database
