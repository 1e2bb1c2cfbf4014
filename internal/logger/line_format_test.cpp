/*
 * Compares the text of both line encodings with literal expectations, built from one fixed
 * instant. Expected timestamps are in local time, so the fixture pins the process's TZ before each
 * test and puts the earlier state back afterwards. Most tests build a field list, wrap it in an
 * Entry and compare the complete line, newline included. The zone is process-wide state, so these
 * tests cannot share a process with threads that change or rely on it at the same time.
 */
#include <gtest/gtest.h>

#include "pkg/wallclock/wallclock.h"

#include <cstdlib>
#include <ctime>

#include "internal/logger/line_format.h"

namespace logger {
namespace {

using namespace std::chrono;

// 2024-05-01 09:49:27.123456 UTC
const TimePoint kAt = sys_days{year{2024} / May / 1} + 9h + 49min + 27s + 123456us;

// Runs each test in a fixed local zone and restores the previous one.
class LineFormat : public testing::Test {
 protected:
  void SetUp() override {
    const char* zone = std::getenv("TZ");
    // Unset and empty are different states of TZ, so the flag records which one to restore; an
    // empty saved_zone_ alone could not tell them apart.
    had_zone_ = zone != nullptr;
    // Copied at once, because the pointer from getenv may no longer be valid after the setenv in
    // UseZone.
    if (had_zone_) saved_zone_ = zone;
    // POSIX zone text counts hours west of UTC, so "WIB-7" is seven hours east and 09:49:27 UTC
    // reads as 16:49:27+0700.
    UseZone("WIB-7");
  }
  void TearDown() override {
    if (had_zone_) {
      setenv("TZ", saved_zone_.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
    wallclock::ZoneChanged();
  }
  static void UseZone(const char* zone) {
    setenv("TZ", zone, 1);
    // The order matters: tzset reads the TZ just set, and wallclock is told only once the C
    // library has the new zone.
    tzset();
    wallclock::ZoneChanged();
  }

  bool had_zone_ = false;
  std::string saved_zone_;
};

TEST_F(LineFormat, TimeCarriesMillisecondsAndTheLocalOffset) {
  struct Case {
    const char* zone;
    std::string text;
  } cases[] = {
      {"WIB-7", "2024-05-01T16:49:27.123+0700"},
      {"UTC0", "2024-05-01T09:49:27.123Z"},
      {"EST5", "2024-05-01T04:49:27.123-0500"},
      {"IST-5:30", "2024-05-01T15:19:27.123+0530"},
  };
  // The same instant moves by each offset, for example 09:49 minus 5 hours is 04:49 and plus 5:30
  // is 15:19. The 456 microseconds beyond .123 are not shown.
  for (const auto& c : cases) {
    UseZone(c.zone);
    EXPECT_EQ(TimeText(kAt), c.text) << c.zone;
  }
}

TEST_F(LineFormat, FileLineHoldsTheFixedMembersThenTheFieldsInOrder) {
  Fields fields{String("path", "/provinces?a=<b>&c=\"d\""), Int("status", 200), Duration("latency", 1234us),
                Bool("cached", false), Float("ratio", 0.25), ErrorText("error", "duplicate key")};
  Entry entry{Level::Info, kAt, "router/request.cpp:42", "Request Success", fields};
  EXPECT_EQ(FileLine(entry),
            R"({"level":"info","ts":"2024-05-01T16:49:27.123+0700","caller":"router/request.cpp:42",)"
            R"("msg":"Request Success","path":"/provinces?a=\u003cb\u003e\u0026c=\"d\"","status":200,)"
            R"("latency":0.001234,"cached":false,"ratio":0.25,"error":"duplicate key"})"
            "\n");
}

TEST_F(LineFormat, FileLineWithoutFieldsAndAtOtherLevels) {
  Fields none;
  Entry entry{Level::Warn, kAt, "a/b.cpp:1", "line \"one\"\nnext", none};
  EXPECT_EQ(FileLine(entry),
            R"({"level":"warn","ts":"2024-05-01T16:49:27.123+0700","caller":"a/b.cpp:1","msg":"line \"one\"\nnext"})"
            "\n");
}

TEST_F(LineFormat, DurationsInTheFileAreSecondsWithoutExponent) {
  // 500ns is 0.0000005 s, which common float formatting would print as 5e-07. The first pair fixes
  // the element type, so 6s converts to nanoseconds.
  for (auto [duration, text] : {std::pair{nanoseconds(500), "0.0000005"}, {6s, "6"}, {nanoseconds(0), "0"},
                                 {nanoseconds(1500000000), "1.5"}}) {
    Fields fields{Duration("elapsed", duration)};
    Entry entry{Level::Debug, kAt, "a/b.cpp:1", "m", fields};
    std::string line = FileLine(entry);
    // The closing brace is part of the searched text, so "6" does not also match "6.0" or "60".
    EXPECT_NE(line.find(std::string("\"elapsed\":") + text + "}"), std::string::npos) << line;
  }
}

TEST_F(LineFormat, ConsoleLineIsTabSeparatedWithSpacedFields) {
  // The console shows a duration as quoted text with a unit, so 1200us becomes "1.2ms", unlike the
  // bare seconds in the file.
  Fields fields{String("method", "GET"), Int("status", 200), Duration("latency", 1200us), Bool("ok", true)};
  Entry entry{Level::Error, kAt, "router/request.cpp:42", "Request Success", fields};
  EXPECT_EQ(ConsoleLine(entry),
            "2024-05-01T16:49:27.123+0700\tERROR\trouter/request.cpp:42\tRequest Success\t"
            R"({"method": "GET", "status": 200, "latency": "1.2ms", "ok": true})"
            "\n");

  // Without fields the line ends right after the message, with neither a trailing tab nor an empty
  // {}.
  Fields none;
  Entry plain{Level::Info, kAt, "a/b.cpp:7", "Starting Apps", none};
  EXPECT_EQ(ConsoleLine(plain), "2024-05-01T16:49:27.123+0700\tINFO\ta/b.cpp:7\tStarting Apps\n");
}

TEST_F(LineFormat, CallerIsTheLastDirectoryFileAndLine) {
  Location here = Location::current();
  // The expected number comes from the captured location itself, so the test survives lines being
  // added above it.
  EXPECT_EQ(CallerText(here), "logger/line_format_test.cpp:" + std::to_string(here.line()));
}

}  // namespace
}  // namespace logger
