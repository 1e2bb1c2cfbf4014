// The stored log read in pieces of every size.
#include "pkg/importer/log_entries.h"

#include <gtest/gtest.h>

namespace importer {
namespace {

// Size 1 puts a break between each two characters, so the reader has to carry its state across
// strings, escapes and brackets; the larger sizes make one piece complete several entries. State
// and entries must come out the same for each size.
TEST(LogEntries, PiecesOfEverySizeGiveTheEntriesOfTheWholeText) {
  const struct {
    const char* name;
    std::string text;
    // The state after the last piece has been fed.
    LogEntries::State state;
    // The entries handed on along the way, which include those completed before the reading broke:
    // the text [{"row":8},1] gives row 8 and then kBroken.
    std::vector<ImportLog> entries;
  } cases[] = {
      {"empty array", " [ ] ", LogEntries::State::kEnded, {}},
      {"brackets, braces and escapes inside texts",
       R"([{"row":2,"status":"error","data":"a}\"]b{","message":"x\\"} ,{"row":3,"status":"skipped","data":"\u00e9","message":"[{"}])",
       LogEntries::State::kEnded,
       {{2, "error", "a}\"]b{", "x\\"}, {3, "skipped", "\xC3\xA9", "[{"}}},
      {"members missing or in another order",
       R"([{"message":"m","row":4},{"status":"inserted","extra":{"n":[1]}}])", LogEntries::State::kEnded,
       {{4, "", "", "m"}, {0, "inserted", "", ""}}},
      {"what follows the closing bracket is not read", R"([{"row":5}]],"x)", LogEntries::State::kEnded,
       {{5, "", "", ""}}},
      {"not yet closed", R"([{"row":6},{"row":7)", LogEntries::State::kReading, {{6, "", "", ""}}},
      {"not an array", "not json", LogEntries::State::kBroken, {}},
      {"an entry that is not an object", R"([{"row":8},1])", LogEntries::State::kBroken, {{8, "", "", ""}}},
      {"a member of the wrong type", R"([{"row":"9"}])", LogEntries::State::kBroken, {}},
      {"a trailing comma", R"([{"row":10},])", LogEntries::State::kBroken, {{10, "", "", ""}}},
      {"an entry that does not parse", R"([{"row":11,}])", LogEntries::State::kBroken, {}},
  };
  for (const auto& c : cases) {
    for (size_t size = 1; size <= c.text.size(); ++size) {
      std::vector<ImportLog> got;
      // A fresh reader for each size, because one that has ended or broken reads nothing more.
      LogEntries entries;
      for (size_t at = 0; at < c.text.size(); at += size) {
        // substr shortens the last piece to what is left: " [ ] " has five characters and goes in
        // as 2, 2 and 1 when the size is 2.
        entries.Feed(std::string_view(c.text).substr(at, size), [&](ImportLog&& entry) { got.push_back(entry); });
      }
      EXPECT_EQ(entries.state(), c.state) << c.name << " in pieces of " << size;
      EXPECT_EQ(got, c.entries) << c.name << " in pieces of " << size;
    }
  }
}

// DecodeLogs takes the whole text at once and gives all of its entries or none, unlike the reader
// above, which has already handed on the entries before a break.
TEST(LogEntries, DecodeLogsGivesNoEntriesUnlessTheArrayIsWhole) {
  EXPECT_EQ(DecodeLogs(R"([{"row":2,"status":"error","data":"d","message":"m"}])"),
            (std::vector<ImportLog>{{2, "error", "d", "m"}}));
  // Row 6 is complete here, yet the missing end of the array costs it too.
  EXPECT_TRUE(DecodeLogs(R"([{"row":6},{"row":7)").empty());
  EXPECT_TRUE(DecodeLogs(R"([{"row":8},1])").empty());
  EXPECT_TRUE(DecodeLogs("").empty());
}

// A record is echoed to its first KiB, whole characters, then "…"; the
// message's copy of it the same, and any other message to 2 KiB.
TEST(LimitEcho, KeepsTheFirstKiBOfTheRecordInDataAndMessage) {
  // Longer than both limits, 1024 and 2048 bytes, so that either cut shows.
  const std::string long_record(3000, 'r');
  // The ellipsis comes on top of the 1024 bytes kept and is not counted among them.
  const std::string cut_record = std::string(1024, 'r') + "\u2026";
  // "é" takes bytes 1023 and 1024: it is left out whole.
  const std::string accented = std::string(1023, 'a') + "\xC3\xA9" + "zz";
  // In the last case the data is just "x", so the long quotation is no copy of the record and the
  // limit for the message applies: the 17 characters up to the opening quote and 2031 of the r's
  // make 2048.
  const struct {
    const char* name;
    ImportLog entry;
    ImportLog limited;
  } cases[] = {
      {"short", {2, "inserted", "Bali", "Row 2: 'Bali' inserted successfully"},
       {2, "inserted", "Bali", "Row 2: 'Bali' inserted successfully"}},
      {"exactly a KiB", {2, "error", std::string(1024, 'k'), "Row 2: x"}, {2, "error", std::string(1024, 'k'), "Row 2: x"}},
      {"long", {3, "skipped", long_record, "Row 3: '" + long_record + "' already exists, skipped"},
       {3, "skipped", cut_record, "Row 3: '" + cut_record + "' already exists, skipped"}},
      {"cut between characters", {4, "error", accented, "Row 4: name must be at most 255 characters"},
       {4, "error", std::string(1023, 'a') + "\u2026", "Row 4: name must be at most 255 characters"}},
      {"a message quoting a long field", {5, "error", "x", "Row 5: province '" + long_record + "' not found"},
       {5, "error", "x", ("Row 5: province '" + long_record).substr(0, 2048) + "\u2026"}},
  };
  for (const auto& c : cases) {
    // LimitEcho changes its argument in place, so it is given a copy of the constant case.
    ImportLog entry = c.entry;
    LimitEcho(entry);
    EXPECT_EQ(entry, c.limited) << c.name;
  }
}

}  // namespace
}  // namespace importer
