// Recovery of a pool across a restart of the test PostgreSQL server.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>

#include "pkg/sql/sql.h"
#include "tests/support/test_env.h"

namespace sql {
namespace {

// pg_ctl restart keeps the options the server was started with (its port).
void RestartServer() {
  const std::string pg_ctl = support::Env("TEST_PG_BIN") + "/pg_ctl -D " + support::Env("TEST_PG_DATA") + " -l " +
                             support::Env("TEST_PG_DATA") + "/server.log -m fast -w restart >/dev/null";
  const std::string command = getuid() == 0 ? "runuser -u postgres -- " + pg_ctl : pg_ctl;
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

TEST(SqlRestart, PoolRecoversAfterServerRestart) {
  REQUIRE_TEST_SERVERS();
  const std::string db = support::FreshDatabase("sqlrestart", false);
  support::Exec(db, "CREATE TABLE item (id serial PRIMARY KEY, name text)");
  auto opened = Pool::Open(support::ConnInfo(db));
  ASSERT_TRUE(opened.ok()) << opened.message();
  std::shared_ptr<Pool> pool = *opened;

  // Several idle connections, and one transaction in flight across the restart.
  {
    std::vector<std::unique_ptr<Tx>> open;
    for (int i = 0; i < 3; ++i) open.push_back(pool->Begin().value());
  }
  auto in_flight = pool->Begin();
  ASSERT_TRUE(in_flight.ok());

  RestartServer();

  auto lost = (*in_flight)->Exec("SELECT 1");
  ASSERT_FALSE(lost.ok());
  EXPECT_FALSE(lost.message().empty());
  (void)(*in_flight)->Rollback();

  for (int i = 0; i < 5; ++i) {
    auto count = pool->Table("item").Count();
    EXPECT_TRUE(count.ok()) << "statement " << i << ": " << count.message();
  }
  Status after = pool->Transaction([](Tx& tx) -> Status {
    auto row = tx.Insert("item", {{"name", "after"}});
    return row.ok() ? Status() : Status(row.error());
  });
  EXPECT_TRUE(after.ok()) << after.message();
}

}  // namespace
}  // namespace sql
