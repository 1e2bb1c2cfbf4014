// A pool's statistics against the test PostgreSQL server: the gauges follow
// the connections and callers of every pool sharing them, and each failed
// statement counts once under its cause.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "pkg/sql/sql.h"
#include "tests/support/eventually.h"
#include "tests/support/test_env.h"

namespace sql {
namespace {

using namespace std::chrono_literals;

struct Gauges {
  int64_t open, in_use, waiting;
  bool operator==(const Gauges&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Gauges& g) {
  return out << "{open " << g.open << ", in use " << g.in_use << ", waiting " << g.waiting << "}";
}

// Three separate loads, not one snapshot, so an exact comparison holds only while no other thread
// is moving the gauges.
Gauges Read(const PoolStats& stats) { return {stats.open.load(), stats.in_use.load(), stats.waiting.load()}; }

uint64_t Timed(const PoolStats& stats) { return stats.statement_seconds.Read().cumulative.back(); }

// Pool::Open connects at once, so a successful call already adds one idle connection to the
// gauges. On failure it returns nullptr, which callers must check before going on.
std::shared_ptr<Pool> OpenPool(const std::string& db, std::shared_ptr<PoolStats> stats, PoolLimits limits) {
  auto opened = Pool::Open(support::ConnInfo(db), nullptr, {}, limits, std::move(stats));
  EXPECT_TRUE(opened) << opened.message();
  return opened ? *opened : nullptr;
}

// Two pools under one name, as a reload leaves them for a moment: the old one
// closed with a transaction still on it, the new one open.
TEST(PoolStats, GaugesAddUpOverThePoolsOfOneNameAndEmptyAsTheyGo) {
  REQUIRE_TEST_SERVERS();
  const std::string db = support::FreshDatabase("poolgauges", false);
  auto stats = NamedPoolStats("pool-gauges-test");
  EXPECT_EQ(NamedPoolStats("pool-gauges-test"), stats) << "one name, one set of statistics";
  bool listed = false;
  for (const auto& [name, named] : AllNamedPoolStats()) listed = listed || (name == "pool-gauges-test" && named == stats);
  EXPECT_TRUE(listed);

  auto old_pool = OpenPool(db, stats, {.max_open = 2, .max_idle = 2, .wait = 5s});
  ASSERT_TRUE(old_pool);
  EXPECT_EQ(Read(*stats), (Gauges{1, 0, 0}));
  auto first = old_pool->Begin().value();
  auto second = old_pool->Begin().value();
  EXPECT_EQ(Read(*stats), (Gauges{2, 2, 0}));

  // A statement that finds both connections lent waits, and is counted so.
  std::thread waiter([&] { EXPECT_TRUE(old_pool->Exec("SELECT 1")); });
  // The other thread has to be queued before the commit; otherwise its SELECT could find the
  // returned connection idle and never wait at all.
  EXPECT_TRUE(support::Eventually([&] { return stats->waiting.load() == 1; })) << Read(*stats);
  EXPECT_TRUE(first->Commit());
  waiter.join();
  // The commit hands its connection to the waiting SELECT, and Run releases it before Exec
  // returns, so after the join only the second transaction still holds one.
  EXPECT_EQ(Read(*stats), (Gauges{2, 1, 0}));

  auto new_pool = OpenPool(db, stats, {});
  ASSERT_TRUE(new_pool);
  // The new pool adds its one idle connection to the two of the old pool: 2 + 1 = 3 open, with the
  // old transaction still the only one in use.
  EXPECT_EQ(Read(*stats), (Gauges{3, 1, 0}));
  old_pool->Close();
  EXPECT_EQ(Read(*stats), (Gauges{2, 1, 0})) << "the idle one closed, the lent one still open";
  EXPECT_TRUE(second->Commit());
  EXPECT_EQ(Read(*stats), (Gauges{1, 0, 0})) << "given back to a closed pool, it closes";
  old_pool.reset();
  new_pool.reset();
  // The old pool's share was already zero; the last open connection was the new pool's idle one,
  // which its destructor takes out of the gauges.
  EXPECT_EQ(Read(*stats), (Gauges{0, 0, 0}));
}

// The expected numbers are running totals over one PoolStats, so each step depends on those before
// it, and a step added or moved shifts every later figure.
TEST(PoolStats, EachFailedStatementCountsOnceUnderItsCause) {
  REQUIRE_TEST_SERVERS();
  const std::string db = support::FreshDatabase("poolfailures", false);
  support::Exec(db, "CREATE TABLE thing (id text PRIMARY KEY)");
  auto stats = std::make_shared<PoolStats>();
  // With a single connection, one open transaction is enough to make the next statement wait, and
  // the short wait keeps that failure quick.
  auto pool = OpenPool(db, stats, {.max_open = 1, .max_idle = 1, .wait = 200ms});
  ASSERT_TRUE(pool);
  struct Failures {
    uint64_t connection, statement, busy;
    bool operator==(const Failures&) const = default;
  };
  auto failures = [&] {
    return Failures{stats->connection_failures.load(), stats->statement_failures.load(), stats->busy_failures.load()};
  };

  ASSERT_TRUE(pool->Exec("INSERT INTO thing VALUES ('a')"));
  EXPECT_FALSE(pool->Table("thing").Where("id = ?", "none").FirstRow()) << "not found is an answer, no failure";
  EXPECT_EQ(failures(), (Failures{0, 0, 0}));
  EXPECT_EQ(Timed(*stats), 2u);

  EXPECT_FALSE(pool->Exec("INSERT INTO thing VALUES ('a')"));
  EXPECT_FALSE(pool->Exec("SELEC 1"));
  EXPECT_FALSE(pool->RunAll({Statement("SELECT 1"), Statement("SELECT nothing FROM thing")}));
  EXPECT_EQ(failures(), (Failures{0, 3, 0}));
  // Four more statements were timed: one for each Exec and two for RunAll, whose first SELECT
  // succeeds. That makes 2 + 4 = 6 timed, but only three failures.
  EXPECT_EQ(Timed(*stats), 6u) << "failures at the server are timed too";

  {
    auto held = pool->Begin().value();
    // Read after Begin, because BEGIN is itself a statement run on the connection and would
    // otherwise blur the comparison below.
    const uint64_t timed = Timed(*stats);
    EXPECT_FALSE(pool->Exec("SELECT 1"));
    EXPECT_EQ(failures(), (Failures{0, 3, 1}));
    EXPECT_EQ(Timed(*stats), timed) << "a statement that never had a connection is not timed";
  }

  // The backend ends itself while running the statement, so the loss counts as a connection
  // failure and not as a statement failure. The pool then drops the connection, which frees the
  // only place for the next Exec to open a new one.
  EXPECT_FALSE(pool->Exec("SELECT pg_terminate_backend(pg_backend_pid())"));
  EXPECT_EQ(failures(), (Failures{1, 3, 1}));
  EXPECT_TRUE(pool->Exec("SELECT 1")) << "the pool opens a new connection";

  pool->Close();
  EXPECT_FALSE(pool->Exec("SELECT 1"));
  EXPECT_EQ(failures(), (Failures{2, 3, 1}));

  // Open counts the failed connection in the statistics passed to it before returning the error,
  // so the total rises even though the caller gets no pool.
  EXPECT_FALSE(Pool::Open("host=127.0.0.1 port=1 user=nobody dbname=nothing connect_timeout=5", nullptr, {}, {},
                          stats));
  EXPECT_EQ(failures(), (Failures{3, 3, 1}));
}

}  // namespace
}  // namespace sql
