/*
 * Pins the format of backup names in both directions around one fixed instant: BackupName is
 * compared with literal names, and ParseBackup must give the instant back from them and refuse
 * near misses.
 */
#include <gtest/gtest.h>

#include "pkg/rotatelog/backup.h"

namespace rotatelog {
namespace {

using namespace std::chrono;

// 2024-05-01 09:49:27.120 UTC
const TimePoint kRotatedAt = sys_days{year{2024} / May / 1} + 9h + 49min + 27s + 120ms;

TEST(BackupName, PutsTheUtcRotationTimeBetweenBaseAndExtension) {
  struct Case {
    std::string filename;
    std::string backup;
  } cases[] = {
      {"logs/app.log", "logs/app-2024-05-01T09-49-27.120.log"},
      {"/var/log/db.json.log", "/var/log/db.json-2024-05-01T09-49-27.120.log"},
      {"/var/log.d/app", "/var/log.d/app-2024-05-01T09-49-27.120"},
      {"app.log", "app-2024-05-01T09-49-27.120.log"},
  };
  // The cases include a second dot in the base name, a dot in the directory only, and no directory
  // at all.
  for (const auto& c : cases) EXPECT_EQ(BackupName(c.filename, kRotatedAt), c.backup);
}

TEST(ParseBackup, RecognisesPlainAndCompressedBackupsOnly) {
  auto plain = ParseBackup("/logs/app.log", "app-2024-05-01T09-49-27.120.log");
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->path, "/logs/app-2024-05-01T09-49-27.120.log");
  EXPECT_EQ(plain->rotated_at, kRotatedAt);
  EXPECT_FALSE(plain->compressed);

  auto compressed = ParseBackup("/logs/app.log", "app-2024-05-01T09-49-27.120.log.gz");
  ASSERT_TRUE(compressed);
  EXPECT_TRUE(compressed->compressed);
  EXPECT_EQ(compressed->rotated_at, kRotatedAt);

  // Each name breaks a rule, in this order: no stamp, another base name, no milliseconds, another
  // extension, text for a stamp, a space in place of the T.
  for (const char* other : {"app.log", "db-2024-05-01T09-49-27.120.log", "app-2024-05-01T09-49-27.log",
                            "app-2024-05-01T09-49-27.120.txt", "app-garbage.log", "app-2024-05-01 09-49-27.120.log"}) {
    EXPECT_FALSE(ParseBackup("/logs/app.log", other)) << other;
  }
}

}  // namespace
}  // namespace rotatelog
