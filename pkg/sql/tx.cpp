/*
 * Runs statements on the one connection a transaction holds and ends it with COMMIT or ROLLBACK. A
 * non-null `conn_` marks the transaction as open. Both endings go through Finish, which sends its
 * statement by Run and then moves the connection to the pool, so later statements fail with
 * kTransactionDone without reaching the server.
 */
#include "pkg/sql/tx.h"

#include "pkg/sql/pool.h"

namespace sql {

// The base is initialized first, so `pool->stats()` is read before `pool` is moved from.
Tx::Tx(std::shared_ptr<Pool> pool, std::unique_ptr<Connection> conn, std::shared_ptr<Tracer> tracer, Location begun)
    : Executor(std::move(tracer), pool->stats()), pool_(std::move(pool)), conn_(std::move(conn)), begun_(begun) {}

Tx::~Tx() {
  if (conn_) Discard(begun_);
}

Result<Outcome> Tx::Run(const Statement& statement, Expect expect, const Location& where) {
  const auto begin = Clock::now();
  if (!conn_) {
    Error done = Err(std::string(kTransactionDone));
    ReportUnsent(statement, done, where, begin);
    return done;
  }
  return RunOn(*conn_, statement, expect, where, begin);
}

Result<std::vector<Outcome>> Tx::RunAll(const std::vector<Statement>& statements, Location where) {
  const auto begin = Clock::now();
  // An empty batch succeeds even after the transaction has ended, and `front()` below needs a
  // statement.
  if (statements.empty()) return std::vector<Outcome>();
  if (!conn_) {
    Error done = Err(std::string(kTransactionDone));
    ReportUnsent(statements.front(), done, where, begin);
    return done;
  }
  return RunAllOn(*conn_, statements, where, begin);
}

Status Tx::InSnapshot(const std::function<Status(Executor&)>& work, Location) { return work(*this); }

Status Tx::Commit(Location where) {
  // Read before Finish, which gives the connection away. PostgreSQL answers COMMIT in a failed
  // transaction by rolling back without an error, so the reply alone would look like success.
  const bool failed_before = conn_ && conn_->TransactionFailed();
  if (auto failed = Finish("COMMIT", where)) return *failed;
  if (failed_before) return Err("sql: commit unexpectedly resulted in rollback");
  return {};
}

Status Tx::Rollback(Location where) {
  if (auto failed = Finish("ROLLBACK", where)) return *failed;
  return {};
}

void Tx::Discard(Location where) {
  // A failing ROLLBACK has been traced by Run, and Release has not pooled a
  // connection it left broken or in a transaction: nothing is left to do.
  Finish("ROLLBACK", where);
}

std::optional<Error> Tx::Finish(std::string_view statement, const Location& where) {
  auto outcome = Run(Statement(statement), Expect::kAnything, where);
  if (conn_) pool_->Release(std::move(conn_));
  if (!outcome) return outcome.error();
  return std::nullopt;
}

}  // namespace sql
