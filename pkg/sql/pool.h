#pragma once
// A thread-safe pool of libpq connections to one database.
//
// There is no size limit: a statement takes an idle connection or opens a new
// one, and gives it back when done. A connection that failed at connection
// level (or that the server closed while it sat idle) is dropped instead of
// reused, so after a server restart the pool reconnects by itself; only the
// statements that were on the dropped connections fail, with libpq's text.
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "pkg/result/result.h"
#include "pkg/sql/connection.h"
#include "pkg/sql/query.h"
#include "pkg/sql/tracer.h"

namespace sql {

class Tx;

// The error text of every use of a closed pool.
inline constexpr std::string_view kDatabaseClosed = "sql: database is closed";

class Pool : public Executor, public std::enable_shared_from_this<Pool> {
 public:
  // Opens a pool on a postgres:// URL or a keyword/value conninfo and checks
  // that the server answers; the error is libpq's text. `tracer` (optional)
  // receives every statement.
  // `limits` apply to every connection of the pool.
  static Result<std::shared_ptr<Pool>> Open(const std::string& url, std::shared_ptr<Tracer> tracer = nullptr,
                                            ConnectionLimits limits = {});

  // Closes the idle connections; connections in use close when given back.
  // Every later statement fails with kDatabaseClosed.
  void Close();

  // Runs `work` in a transaction: BEGIN, the work, then COMMIT when it
  // succeeds, or ROLLBACK and its failure when it fails.
  Status Transaction(const std::function<Status(Tx&)>& work, Location where = Location::current());
  // BEGIN on a connection of its own; the transaction ends with Commit or
  // Rollback (or rolls back when dropped).
  Result<std::unique_ptr<Tx>> Begin(Location where = Location::current());

  Result<Outcome> Run(const Statement& statement, Expect expect, const Location& where) override;
  Result<std::vector<Outcome>> RunAll(const std::vector<Statement>& statements,
                                      Location where = Location::current()) override;
  Status InSnapshot(const std::function<Status(Executor&)>& work, Location where = Location::current()) override;

 private:
  friend class Tx;
  Pool(std::string url, std::shared_ptr<Tracer> tracer, ConnectionLimits limits);

  // A transaction opened with the given statement (BEGIN and its modes).
  Result<std::unique_ptr<Tx>> BeginWith(std::string_view begin, const Location& where);

  Result<std::unique_ptr<Connection>> Acquire();
  void Release(std::unique_ptr<Connection> conn);

  const std::string url_;
  const ConnectionLimits limits_;
  std::mutex lock_;
  std::vector<std::unique_ptr<Connection>> idle_;
  bool closed_ = false;
};

}  // namespace sql
