// Statement time limits against the test PostgreSQL server.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>

#include "pkg/sql/sql.h"
#include "tests/support/eventually.h"
#include "tests/support/test_env.h"

namespace sql {
namespace {

// A statement past its time limit fails with the limit in its text, is
// cancelled on the server, and leaves the pool and later statements working.
TEST(SqlStatementTimeout, StatementsPastTheirTimeLimitAreCancelledAndTheirConnectionDropped) {
  REQUIRE_TEST_SERVERS();
  const std::string db = support::FreshDatabase("sqltimeout", false);
  auto opened = Pool::Open(support::ConnInfo(db), nullptr, {.statement_timeout = std::chrono::seconds(1)});
  ASSERT_TRUE(opened.ok()) << opened.message();
  std::shared_ptr<Pool> pool = *opened;
  const std::string marker = "SELECT pg_sleep(30) AS timed_out_" + std::to_string(getpid());
  const std::string timed_out = "sql: no reply from the database within 1s; statement cancelled";

  auto slow = pool->Exec(marker);
  ASSERT_FALSE(slow.ok());
  EXPECT_EQ(slow.message(), timed_out);

  // In a transaction the connection is gone with the statement: what follows
  // fails at once instead of waiting for the server, and the work fails.
  Status work = pool->Transaction([&](Tx& tx) -> Status {
    auto first = tx.Exec(marker);
    EXPECT_EQ(first.message(), timed_out);
    auto next = tx.Exec("SELECT 1");
    EXPECT_FALSE(next.ok());
    return first.ok() ? Status() : Status(first.error());
  });
  EXPECT_EQ(work.message(), timed_out);

  // Prepared and pipelined statements meet the same limit.
  ASSERT_TRUE(pool->Exec("CREATE TABLE sleeper AS SELECT 1 AS id").ok());
  auto slow_first_row = pool->Table("sleeper").Select("pg_sleep(30)").Where("id = ?", 1).FirstRow();
  EXPECT_EQ(slow_first_row.message(), timed_out);
  auto slow_together = pool->RunAll({Statement("SELECT 1"), Statement(marker)});
  EXPECT_EQ(slow_together.message(), timed_out);

  EXPECT_TRUE(pool->Exec("SELECT 1").ok());
  EXPECT_TRUE(support::Eventually(
      [&] { return support::Count("postgres", "pg_stat_activity", "query = '" + marker + "'") == 0; }))
      << "the server still runs the statements that timed out";
}

}  // namespace
}  // namespace sql
