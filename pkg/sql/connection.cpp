#include "pkg/sql/connection.h"

#include <poll.h>

#include <cerrno>
#include <charconv>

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

}  // namespace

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
  if (PQstatus(conn) != CONNECTION_OK || PQsetnonblocking(conn, 1) != 0) {
    std::string message = TrimMessage(PQerrorMessage(conn));
    PQfinish(conn);
    return Err(message);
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
    static_cast<Connection*>(self)->broken_ = true;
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

// PQexec's exchange, with a deadline: every result of the statement text, in
// order (none, with the error set, when the exchange failed).
std::vector<Connection::ResultPtr> Connection::ExchangeWithin(const std::string& statement, std::string& error) {
  const auto deadline = std::chrono::steady_clock::now() + limits_.statement_timeout;
  std::vector<ResultPtr> results;
  auto fail = [this, &error] {
    broken_ = broken_ || PQstatus(conn_) == CONNECTION_BAD;
    error = TrimMessage(PQerrorMessage(conn_));
    return std::vector<ResultPtr>();
  };
  auto give_up = [this, &error] {
    error = Abandon();
    return std::vector<ResultPtr>();
  };
  if (PQsendQuery(conn_, statement.c_str()) == 0) return fail();
  while (true) {
    const int flushed = PQflush(conn_);
    if (flushed == 0) break;
    if (flushed < 0) return fail();
    if (!WaitUntil(POLLOUT | POLLIN, deadline)) return give_up();
    if (PQconsumeInput(conn_) == 0) return fail();
  }
  while (true) {
    while (PQstatus(conn_) != CONNECTION_BAD && PQisBusy(conn_)) {
      if (!WaitUntil(POLLIN, deadline)) return give_up();
      // A lost connection is reported by PQgetResult below, without waiting.
      if (PQconsumeInput(conn_) == 0 && PQstatus(conn_) != CONNECTION_BAD) return fail();
    }
    PGresult* result = PQgetResult(conn_);
    if (result == nullptr) break;
    results.emplace_back(result);
    const ExecStatusType status = PQresultStatus(result);
    if (status == PGRES_COPY_IN || status == PGRES_COPY_OUT || status == PGRES_COPY_BOTH ||
        PQstatus(conn_) == CONNECTION_BAD) {
      break;
    }
  }
  if (results.empty()) return fail();
  return results;
}

Result<Outcome> Connection::Execute(const std::string& statement) {
  std::vector<Result<Outcome>> outcomes = ExecuteAll(statement);
  return std::move(outcomes.back());
}

std::vector<Result<Outcome>> Connection::ExecuteAll(const std::string& statements) {
  std::string error(kConnectionBroken);
  std::vector<ResultPtr> results;
  if (!broken_) results = ExchangeWithin(statements, error);
  if (results.empty()) return std::vector<Result<Outcome>>(1, Result<Outcome>(Err(std::move(error))));
  std::vector<Result<Outcome>> outcomes;
  outcomes.reserve(results.size());
  for (const ResultPtr& result : results) outcomes.push_back(ToOutcome(result.get()));
  return outcomes;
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
      return Err(message);
    }
  }
  return outcome;
}

void Connection::NoteFailure(const PGresult* result) {
  // SQLSTATE class 08 (connection exception) and 57P01..57P03 (server
  // shutting down, crashed, not accepting connections) leave no usable session.
  std::string_view state;
  if (const char* s = PQresultErrorField(result, PG_DIAG_SQLSTATE)) state = s;
  broken_ = broken_ || PQstatus(conn_) == CONNECTION_BAD || state.starts_with("08") || state.starts_with("57P0");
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
