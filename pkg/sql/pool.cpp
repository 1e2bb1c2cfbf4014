#include "pkg/sql/pool.h"

#include "pkg/sql/tx.h"

namespace sql {

Result<std::shared_ptr<Pool>> Pool::Open(const std::string& url, std::shared_ptr<Tracer> tracer,
                                         ConnectionLimits limits) {
  auto first = Connection::Open(url, limits);
  if (!first) return first.error();
  std::shared_ptr<Pool> pool(new Pool(url, std::move(tracer), limits));
  pool->idle_.push_back(std::move(*first));
  return pool;
}

Pool::Pool(std::string url, std::shared_ptr<Tracer> tracer, ConnectionLimits limits)
    : Executor(std::move(tracer)), url_(std::move(url)), limits_(limits) {}

void Pool::Close() {
  std::vector<std::unique_ptr<Connection>> idle;
  {
    std::lock_guard guard(lock_);
    closed_ = true;
    idle.swap(idle_);
  }
}

Result<std::unique_ptr<Connection>> Pool::Acquire() {
  while (true) {
    std::unique_ptr<Connection> conn;
    {
      std::lock_guard guard(lock_);
      if (closed_) return Err(std::string(kDatabaseClosed));
      if (idle_.empty()) break;
      conn = std::move(idle_.back());
      idle_.pop_back();
    }
    if (conn->Alive()) return conn;
  }
  return Connection::Open(url_, limits_);
}

void Pool::Release(std::unique_ptr<Connection> conn) {
  if (conn->Broken() || conn->InTransaction()) return;
  std::lock_guard guard(lock_);
  if (!closed_) idle_.push_back(std::move(conn));
}

Result<Outcome> Pool::Run(const Statement& statement, Expect expect, const Location& where) {
  const auto begin = Clock::now();
  auto conn = Acquire();
  if (!conn) {
    ReportUnsent(statement, conn.error(), where, begin);
    return conn.error();
  }
  auto outcome = RunOn(**conn, statement, expect, where, begin);
  Release(std::move(*conn));
  return outcome;
}

Result<std::vector<Outcome>> Pool::RunAll(const std::vector<Statement>& statements, Location where) {
  const auto begin = Clock::now();
  if (statements.empty()) return std::vector<Outcome>();
  auto conn = Acquire();
  if (!conn) {
    ReportUnsent(statements.front(), conn.error(), where, begin);
    return conn.error();
  }
  auto outcomes = RunAllOn(**conn, statements, where, begin);
  Release(std::move(*conn));
  return outcomes;
}

Result<std::unique_ptr<Tx>> Pool::Begin(Location where) { return BeginWith("BEGIN", where); }

Result<std::unique_ptr<Tx>> Pool::BeginWith(std::string_view begin_statement, const Location& where) {
  const auto begin = Clock::now();
  const Statement statement(begin_statement);
  auto conn = Acquire();
  if (!conn) {
    ReportUnsent(statement, conn.error(), where, begin);
    return conn.error();
  }
  auto started = RunOn(**conn, statement, Expect::kAnything, where, begin);
  if (!started) {
    Release(std::move(*conn));
    return started.error();
  }
  return std::unique_ptr<Tx>(new Tx(shared_from_this(), std::move(*conn), tracer(), where));
}

namespace {

// Commits after work that succeeded; rolls back after work that failed and
// gives its failure.
Status Conclude(Tx& tx, Status done, const Location& where) {
  if (!done) {
    (void)tx.Rollback(where);
    return done;
  }
  return tx.Commit(where);
}

}  // namespace

Status Pool::Transaction(const std::function<Status(Tx&)>& work, Location where) {
  auto tx = Begin(where);
  if (!tx) return tx.error();
  return Conclude(**tx, work(**tx), where);
}

// REPEATABLE READ takes the snapshot at the first statement and keeps it to
// the end; read-only, such a transaction never fails on a concurrent write
// (only writers meet serialization failures), and a hot standby accepts it.
Status Pool::InSnapshot(const std::function<Status(Executor&)>& work, Location where) {
  auto tx = BeginWith("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY", where);
  if (!tx) return tx.error();
  return Conclude(**tx, work(**tx), where);
}

}  // namespace sql
