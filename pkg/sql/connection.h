#pragma once
// One libpq connection: opening, statement execution over the simple query
// protocol or as a pipeline of prepared statements, literal and identifier
// quoting, and health.
#include <libpq-fe.h>

#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "pkg/result/result.h"
#include "pkg/sql/parameters.h"
#include "pkg/sql/prepared_names.h"
#include "pkg/sql/value.h"

namespace sql {

// What one statement produced: its rows, or for a write the rows it touched.
struct Outcome {
  std::vector<Row> rows;
  int64_t affected = 0;
};

// How long the server may take. A statement without a reply within
// `statement_timeout` is cancelled and its connection dropped; connecting
// may take as long, and TCP keepalives notice a server that went away while
// a connection sat idle.
struct ConnectionLimits {
  std::chrono::seconds statement_timeout{30};
};

class Connection {
 public:
  // Connects with a URL or keyword/value conninfo; the error is libpq's
  // text, of kind kUnavailable.
  static Result<std::unique_ptr<Connection>> Open(const std::string& url, ConnectionLimits limits = {});
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Runs the statement text; fails at once on a broken connection. A text
  // of several statements gives the last one's outcome.
  Result<Outcome> Execute(const std::string& statement);
  // Runs the statements in one pipeline: one round trip and, outside a
  // transaction, one implicit transaction. A statement text is prepared on
  // its first run on this connection and later runs reuse it, so the server
  // parses and plans each shape once; of more than kPreparedLimit shapes the
  // least recently used is released. One entry per statement that ran, in
  // order: a statement that fails ends the list (the server skips the rest);
  // a failed exchange is a single failed entry.
  std::vector<Result<Outcome>> ExecuteAll(const std::vector<ParamStatement>& statements);
  static constexpr size_t kPreparedLimit = 64;

  // A quoted text literal / identifier made by libpq for this connection.
  Result<std::string> QuoteLiteral(std::string_view text);
  Result<std::string> QuoteIdentifier(std::string_view name);

  // Reads whatever the server sent while the connection sat idle (without
  // blocking) and tells whether it is still usable.
  bool Alive();
  // True once the connection has failed at connection level and must be discarded.
  bool Broken() const { return broken_; }
  // True once the server has gone, is going, or no longer takes writes: the
  // other connections opened to it are as useless. Failures of this
  // connection then carry ErrorKind::kUnavailable.
  bool Unavailable() const { return unavailable_; }
  // True while a transaction is open on the connection (idle or failed in it).
  bool InTransaction() const;
  // True when a statement failed inside the open transaction (COMMIT would roll back).
  bool TransactionFailed() const;

 private:
  Connection(PGconn* conn, ConnectionLimits limits);
  struct ResultDeleter {
    void operator()(PGresult* result) const { PQclear(result); }
  };
  using ResultPtr = std::unique_ptr<PGresult, ResultDeleter>;

  void NoteFailure(const PGresult* result);
  // True when the server takes no writes at all: a standby, or every
  // transaction read-only by default.
  bool ServerReadOnly() const;
  // Notes a connection libpq reports lost.
  void NoteLost();
  // The failure of a statement: kUnavailable once the server is gone.
  Error Failure(std::string message) const;
  // Ends the session when a prepared statement can no longer run as prepared.
  void ForgetIfOutdated(const PGresult* result);
  Result<Outcome> ToOutcome(PGresult* result);
  // Sends the statement text and collects its results within the statement
  // time limit (none, with the error set, when there is none).
  std::vector<ResultPtr> ExchangeWithin(const std::string& statement, std::string& error);
  std::vector<ResultPtr> PipelineWithin(const std::vector<ParamStatement>& statements, std::string& error);
  using Deadline = std::chrono::steady_clock::time_point;
  // Sends what libpq holds, then waits until a result can be read without
  // blocking; false, with the error set, when the server does not take or
  // give it in time (the statement is abandoned) or the connection failed.
  bool FlushBy(Deadline deadline, std::string& error);
  bool AwaitResult(Deadline deadline, std::string& error);
  // Sets the error to libpq's message, notes a lost connection; false.
  bool Failed(std::string& error);
  // Waits until the socket is ready for `events` or the deadline passes.
  bool WaitUntil(short events, std::chrono::steady_clock::time_point deadline);
  // Gives up on the running statement: cancel request, connection broken.
  std::string Abandon();
  // Receives the server's notices, which are not printed; one of FATAL
  // severity (such as the goodbye of a server shutting down) ends the session.
  static void OnNotice(void* self, const PGresult* notice);

  PGconn* conn_;
  ConnectionLimits limits_;
  bool broken_ = false;
  bool unavailable_ = false;
  // Statements prepared on this session (text and parameter types), by the
  // name they have there.
  PreparedNames prepared_{kPreparedLimit};
};

// What a caller is told when the server cannot be reached or no longer takes
// writes; libpq's own text, which names hosts and ports, goes to the tracer.
inline constexpr std::string_view kDatabaseUnavailable = "database unavailable, try again shortly";

// `error` as it leaves the package: a failure of kind kUnavailable carries
// kDatabaseUnavailable, any other stays as it is.
Error Withheld(Error error);

// libpq's message text without the trailing newline.
std::string TrimMessage(std::string_view message);

}  // namespace sql
