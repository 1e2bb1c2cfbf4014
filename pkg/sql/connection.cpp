#include "pkg/sql/connection.h"

#include <poll.h>

#include <cerrno>
#include <charconv>
#include <optional>

#include "pkg/sql/canceller.h"
#include "pkg/sql/read_rows.h"

namespace sql {
namespace {

// Keepalive probes after 30 s of silence, every 10 s, three missed ones end
// the connection.
constexpr const char* kKeepalivesIdle = "30";
constexpr const char* kKeepalivesInterval = "10";
constexpr const char* kKeepalivesCount = "3";

constexpr std::string_view kConnectionBroken = "sql: connection dropped after an earlier failure";

// A prepared statement keeps the parameter types of its first run, so the
// same text with other types (an int8 where an int4 was) is another statement.
std::string PreparedKey(const ParamStatement& statement) {
  std::string key = statement.text;
  key.push_back('\0');
  key.append(reinterpret_cast<const char*>(statement.types.data()), statement.types.size() * sizeof(Oid));
  return key;
}

}  // namespace

Error Withheld(Error error) {
  if (error.kind == ErrorKind::kUnavailable) error.message = std::string(kDatabaseUnavailable);
  return error;
}

std::string TrimMessage(std::string_view message) {
  while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) message.remove_suffix(1);
  return std::string(message);
}

Result<std::unique_ptr<Connection>> Connection::Open(const std::string& url, ConnectionLimits limits) {
  // The URL (or conninfo) is expanded as the database name; the keywords
  // after it take precedence. The client encoding is fixed so that text
  // crosses unchanged.
  const std::string connect_timeout = std::to_string(limits.statement_timeout.count());
  const char* keywords[] = {"dbname",          "client_encoding",     "connect_timeout", "keepalives",
                            "keepalives_idle", "keepalives_interval", "keepalives_count", nullptr};
  const char* values[] = {url.c_str(),     "UTF8",     connect_timeout.c_str(), "1", kKeepalivesIdle,
                          kKeepalivesInterval, kKeepalivesCount, nullptr};
  PGconn* conn = PQconnectdbParams(keywords, values, 1);
  if (conn == nullptr) return Err("sql: out of memory while connecting");
  // Sending must not block either: a stalled server may stop taking bytes.
  // A server that cannot be reached, refuses more clients or is not the
  // kind of server the URL asks for (target_session_attrs) may take the
  // connection later: every failure here is one of availability.
  if (PQstatus(conn) != CONNECTION_OK || PQsetnonblocking(conn, 1) != 0) {
    std::string message = TrimMessage(PQerrorMessage(conn));
    PQfinish(conn);
    return Err(ErrorKind::kUnavailable, message);
  }
  return std::unique_ptr<Connection>(new Connection(conn, limits));
}

Connection::Connection(PGconn* conn, ConnectionLimits limits) : conn_(conn), limits_(limits) {
  PQsetNoticeReceiver(conn_, &Connection::OnNotice, this);
}

Connection::~Connection() { PQfinish(conn_); }

void Connection::OnNotice(void* self, const PGresult* notice) {
  const char* severity = PQresultErrorField(notice, PG_DIAG_SEVERITY_NONLOCALIZED);
  if (severity != nullptr && (std::string_view(severity) == "FATAL" || std::string_view(severity) == "PANIC")) {
    auto* connection = static_cast<Connection*>(self);
    connection->broken_ = true;
    connection->unavailable_ = true;
  }
}

bool Connection::WaitUntil(short events, std::chrono::steady_clock::time_point deadline) {
  pollfd socket{PQsocket(conn_), events, 0};
  if (socket.fd < 0) return true;  // libpq reports the lost connection
  while (true) {
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    int ready = ::poll(&socket, 1, static_cast<int>(left.count()));
    if (ready > 0) return true;
    if (ready < 0 && errno != EINTR) return true;  // libpq meets the same fault and reports it
  }
}

std::string Connection::Abandon() {
  broken_ = true;
  SendCancel(PQgetCancel(conn_));
  return "sql: no reply from the database within " + std::to_string(limits_.statement_timeout.count()) +
         "s; statement cancelled";
}

bool Connection::FlushBy(Deadline deadline, std::string& error) {
  while (true) {
    const int flushed = PQflush(conn_);
    if (flushed == 0) return true;
    if (flushed < 0) return Failed(error);
    if (!WaitUntil(POLLOUT | POLLIN, deadline)) {
      error = Abandon();
      return false;
    }
    if (PQconsumeInput(conn_) == 0) return Failed(error);
  }
}

bool Connection::AwaitResult(Deadline deadline, std::string& error) {
  while (PQstatus(conn_) != CONNECTION_BAD && PQisBusy(conn_)) {
    if (!WaitUntil(POLLIN, deadline)) {
      error = Abandon();
      return false;
    }
    // A lost connection is reported by PQgetResult, without waiting.
    if (PQconsumeInput(conn_) == 0 && PQstatus(conn_) != CONNECTION_BAD) return Failed(error);
  }
  return true;
}

bool Connection::ServerReadOnly() const {
  // The server reports both whenever they change, before the statement's
  // exchange ends.
  for (const char* setting : {"in_hot_standby", "default_transaction_read_only"}) {
    const char* value = PQparameterStatus(conn_, setting);
    if (value != nullptr && std::string_view(value) == "on") return true;
  }
  return false;
}

Error Connection::Failure(std::string message) const {
  return Err(unavailable_ ? ErrorKind::kUnavailable : ErrorKind::kInternal, std::move(message));
}

void Connection::NoteLost() {
  if (PQstatus(conn_) != CONNECTION_BAD) return;
  broken_ = true;
  unavailable_ = true;
}

bool Connection::Failed(std::string& error) {
  NoteLost();
  error = TrimMessage(PQerrorMessage(conn_));
  return false;
}

// PQexec's exchange, with a deadline: every result of the statement text, in
// order (none, with the error set, when the exchange failed).
std::vector<Connection::ResultPtr> Connection::ExchangeWithin(const std::string& statement, std::string& error) {
  const Deadline deadline = std::chrono::steady_clock::now() + limits_.statement_timeout;
  std::vector<ResultPtr> results;
  if (PQsendQuery(conn_, statement.c_str()) == 0) {
    Failed(error);
    return results;
  }
  if (!FlushBy(deadline, error)) return results;
  while (true) {
    if (!AwaitResult(deadline, error)) return {};
    PGresult* result = PQgetResult(conn_);
    if (result == nullptr) break;
    results.emplace_back(result);
    const ExecStatusType status = PQresultStatus(result);
    if (status == PGRES_COPY_IN || status == PGRES_COPY_OUT || status == PGRES_COPY_BOTH ||
        PQstatus(conn_) == CONNECTION_BAD) {
      break;
    }
  }
  if (results.empty()) Failed(error);
  return results;
}

Result<Outcome> Connection::Execute(const std::string& statement) {
  std::string error(kConnectionBroken);
  std::vector<ResultPtr> results;
  if (!broken_) results = ExchangeWithin(statement, error);
  if (results.empty()) return Failure(std::move(error));
  return ToOutcome(results.back().get());
}

std::vector<Result<Outcome>> Connection::ExecuteAll(const std::vector<ParamStatement>& statements) {
  std::string error(kConnectionBroken);
  std::vector<ResultPtr> results;
  if (!broken_) results = PipelineWithin(statements, error);
  if (results.empty()) return std::vector<Result<Outcome>>(1, Result<Outcome>(Failure(std::move(error))));
  std::vector<Result<Outcome>> outcomes;
  outcomes.reserve(results.size());
  for (const ResultPtr& result : results) outcomes.push_back(ToOutcome(result.get()));
  return outcomes;
}

// The statements in one pipeline, each shape prepared on its first run here:
// the result of each statement that ran, up to and including the first that
// failed (none, with the error set, when the exchange failed). A fault in the
// middle of a pipeline leaves the session in a state no later statement may
// meet, so it breaks the connection.
std::vector<Connection::ResultPtr> Connection::PipelineWithin(const std::vector<ParamStatement>& statements,
                                                              std::string& error) {
  const Deadline deadline = std::chrono::steady_clock::now() + limits_.statement_timeout;
  // After a libpq call that failed: its message.
  auto fail = [this, &error] {
    Failed(error);
    if (error.empty()) error = "sql: the pipeline ended before every statement had answered";
    broken_ = true;
    return std::vector<ResultPtr>();
  };
  // After a wait that failed, which has set the error itself.
  auto lost = [this] {
    broken_ = true;
    return std::vector<ResultPtr>();
  };
  if (PQenterPipelineMode(conn_) == 0) return fail();
  // The commands sent, in order: a statement's preparation (when its shape
  // is new here, after releasing the statement that makes way for it) comes
  // right before its run.
  enum class Step { kReleases, kPrepares, kRuns, kRunsPrepared };
  struct Command {
    size_t statement;
    Step step;
  };
  std::vector<Command> commands;
  std::vector<std::string> keys;
  keys.reserve(statements.size());
  for (size_t i = 0; i < statements.size(); ++i) {
    const ParamStatement& st = statements[i];
    keys.push_back(PreparedKey(st));
    std::vector<const char*> values(st.values.size());
    for (size_t v = 0; v < values.size(); ++v) values[v] = st.nulls[v] ? nullptr : st.values[v].c_str();
    const int count = static_cast<int>(values.size());
    std::optional<std::string> name = prepared_.Find(keys[i]);
    // In a failed transaction every statement fails: nothing is prepared
    // or released there.
    if (!name && !TransactionFailed()) {
      PreparedNames::Added added = prepared_.Add(keys[i]);
      if (added.evicted) {
        const std::string release = "DEALLOCATE " + *added.evicted;
        if (PQsendQueryParams(conn_, release.c_str(), 0, nullptr, nullptr, nullptr, nullptr, 0) == 0) return fail();
        commands.push_back({i, Step::kReleases});
      }
      if (PQsendPrepare(conn_, added.name.c_str(), st.text.c_str(), count, st.types.data()) == 0) return fail();
      commands.push_back({i, Step::kPrepares});
      name = std::move(added.name);
    }
    const int sent =
        name ? PQsendQueryPrepared(conn_, name->c_str(), count, values.data(), nullptr, nullptr, 0)
             : PQsendQueryParams(conn_, st.text.c_str(), count, st.types.data(), values.data(), nullptr, nullptr, 0);
    if (sent == 0) return fail();
    commands.push_back({i, name ? Step::kRunsPrepared : Step::kRuns});
  }
  if (PQpipelineSync(conn_) == 0) return fail();
  if (!FlushBy(deadline, error)) return lost();

  // Every command answers with one result and then nullptr; the server
  // skips what follows a failure (PGRES_PIPELINE_ABORTED) up to the sync.
  std::vector<ResultPtr> results;
  bool failed = false;
  for (const Command& command : commands) {
    if (!AwaitResult(deadline, error)) return lost();
    ResultPtr result(PQgetResult(conn_));
    if (result == nullptr) return fail();
    const ExecStatusType status = PQresultStatus(result.get());
    const bool ok = status == PGRES_TUPLES_OK || status == PGRES_COMMAND_OK;
    if (PQstatus(conn_) == CONNECTION_BAD) {
      // The connection went away: what is left of the pipeline is lost.
      if (ok || failed) return fail();
      broken_ = true;
      results.push_back(std::move(result));
      return results;
    }
    if (!AwaitResult(deadline, error)) return lost();
    if (PGresult* extra = PQgetResult(conn_); extra != nullptr) {
      PQclear(extra);
      error = "sql: a pipelined statement gave more than one result";
      broken_ = true;
      return {};
    }
    // A preparation that failed or was skipped left no statement by that
    // name; a statement that was not released would stay on the server
    // unnamed here, so its session is not kept.
    if (command.step == Step::kPrepares && (failed || !ok)) prepared_.Forget(keys[command.statement]);
    if (command.step == Step::kReleases && (failed || !ok)) broken_ = true;
    if (failed || (ok && command.step != Step::kRuns && command.step != Step::kRunsPrepared)) continue;
    failed = !ok;
    if (failed && command.step == Step::kRunsPrepared) ForgetIfOutdated(result.get());
    results.push_back(std::move(result));
  }
  if (!AwaitResult(deadline, error)) return lost();
  ResultPtr sync(PQgetResult(conn_));
  if (sync == nullptr || PQresultStatus(sync.get()) != PGRES_PIPELINE_SYNC || PQexitPipelineMode(conn_) == 0) {
    return fail();
  }
  return results;
}

Result<Outcome> Connection::ToOutcome(PGresult* result) {
  Outcome outcome;
  switch (PQresultStatus(result)) {
    case PGRES_TUPLES_OK:
      outcome.rows = ReadRows(result);
      outcome.affected = static_cast<int64_t>(outcome.rows.size());
      break;
    case PGRES_COMMAND_OK: {
      std::string_view count = PQcmdTuples(result);
      std::from_chars(count.data(), count.data() + count.size(), outcome.affected);
      break;
    }
    default: {
      const ExecStatusType status = PQresultStatus(result);
      std::string message = TrimMessage(PQresultErrorMessage(result));
      if (message.empty()) message = "sql: statement gave " + std::string(PQresStatus(status));
      // A COPY left open would hold the session; it is not one the pool can reuse.
      broken_ = broken_ || status == PGRES_COPY_IN || status == PGRES_COPY_OUT || status == PGRES_COPY_BOTH;
      NoteFailure(result);
      return Failure(std::move(message));
    }
  }
  return outcome;
}

void Connection::ForgetIfOutdated(const PGresult* result) {
  // SQLSTATE 0A000 from a prepared statement: its tables changed so that
  // its rows would have another shape ("cached plan must not change result
  // type"), which it keeps saying on every later run. A new connection
  // prepares it afresh.
  const char* state = PQresultErrorField(result, PG_DIAG_SQLSTATE);
  if (state != nullptr && std::string_view(state) == "0A000") broken_ = true;
}

void Connection::NoteFailure(const PGresult* result) {
  // SQLSTATE class 08 (connection exception) and 57P01..57P03 (server
  // shutting down, crashed, not accepting connections) leave no usable
  // session. 25006 (read-only transaction) from a server that has become a
  // standby or was made read-only (not from a transaction begun READ ONLY)
  // would meet this session again, while a new one finds the writable
  // server among the URL's hosts. 53300 is a server out of client slots.
  std::string_view state;
  if (const char* s = PQresultErrorField(result, PG_DIAG_SQLSTATE)) state = s;
  NoteLost();
  if (state.starts_with("08") || state.starts_with("57P0") || (state == "25006" && ServerReadOnly()) ||
      state == "53300") {
    broken_ = true;
    unavailable_ = true;
  }
}

Result<std::string> Connection::QuoteLiteral(std::string_view text) {
  if (text.find('\0') != std::string_view::npos) return Err("sql: text value contains a NUL byte");
  char* quoted = PQescapeLiteral(conn_, text.data(), text.size());
  if (quoted == nullptr) return Err(TrimMessage(PQerrorMessage(conn_)));
  std::string out(quoted);
  PQfreemem(quoted);
  return out;
}

Result<std::string> Connection::QuoteIdentifier(std::string_view name) {
  if (name.find('\0') != std::string_view::npos) return Err("sql: identifier contains a NUL byte");
  char* quoted = PQescapeIdentifier(conn_, name.data(), name.size());
  if (quoted == nullptr) return Err(TrimMessage(PQerrorMessage(conn_)));
  std::string out(quoted);
  PQfreemem(quoted);
  return out;
}

bool Connection::Alive() {
  if (broken_ || PQstatus(conn_) != CONNECTION_OK) return false;
  // libpq keeps its socket non-blocking, so this only reads what is already
  // there: a server that shut down has sent its FATAL farewell (see OnNotice)
  // or closed the socket.
  const bool read = PQconsumeInput(conn_) != 0;
  if (read) PQisBusy(conn_);  // parses what was read, handing a farewell to OnNotice
  if (!read || broken_ || PQstatus(conn_) != CONNECTION_OK) {
    broken_ = true;
    return false;
  }
  return true;
}

bool Connection::InTransaction() const {
  PGTransactionStatusType status = PQtransactionStatus(conn_);
  return status == PQTRANS_INTRANS || status == PQTRANS_INERROR;
}

bool Connection::TransactionFailed() const { return PQtransactionStatus(conn_) == PQTRANS_INERROR; }

}  // namespace sql
