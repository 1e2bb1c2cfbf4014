#pragma once
// A transaction on one connection of a pool; the same statement shapes as the
// pool. Not for concurrent use.
#include <memory>
#include <optional>

#include "pkg/result/result.h"
#include "pkg/sql/connection.h"
#include "pkg/sql/query.h"

namespace sql {

class Pool;

class Tx : public Executor {
 public:
  // Rolls back a transaction that was neither committed nor rolled back.
  ~Tx() override;
  Tx(const Tx&) = delete;
  Tx& operator=(const Tx&) = delete;

  // COMMIT. Fails with the server's text, or when an earlier statement failed
  // (the server then rolls back instead).
  Status Commit(Location where = Location::current());
  Status Rollback(Location where = Location::current());
  // ROLLBACK where its outcome would tell the caller nothing: after a failure
  // the caller is already reporting, or for a transaction dropped unfinished.
  // A failing ROLLBACK is still traced, and its connection (broken, or left
  // in a transaction) is dropped instead of going back to the pool.
  void Discard(Location where = Location::current());

  Result<Outcome> Run(const Statement& statement, Expect expect, const Location& where) override;
  Result<std::vector<Outcome>> RunAll(const std::vector<Statement>& statements,
                                      Location where = Location::current()) override;
  // Runs `work` on this transaction.
  Status InSnapshot(const std::function<Status(Executor&)>& work, Location where = Location::current()) override;

 private:
  friend class Pool;
  Tx(std::shared_ptr<Pool> pool, std::unique_ptr<Connection> conn, std::shared_ptr<Tracer> tracer, Location begun);
  // Sends the closing statement and hands the connection back to the pool,
  // which keeps it only when it is out of any transaction; the statement's failure.
  std::optional<Error> Finish(std::string_view statement, const Location& where);

  std::shared_ptr<Pool> pool_;
  std::unique_ptr<Connection> conn_;
  Location begun_;
};

// The error text of a statement on a transaction that has ended.
inline constexpr std::string_view kTransactionDone = "sql: transaction has already been committed or rolled back";

}  // namespace sql
