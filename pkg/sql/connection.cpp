#include "pkg/sql/connection.h"

#include <charconv>

#include "pkg/sql/read_rows.h"

namespace sql {

std::string TrimMessage(std::string_view message) {
  while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) message.remove_suffix(1);
  return std::string(message);
}

Result<std::unique_ptr<Connection>> Connection::Open(const std::string& url) {
  // The URL (or conninfo) is expanded as the database name; the client
  // encoding is fixed so that text crosses unchanged.
  const char* keywords[] = {"dbname", "client_encoding", nullptr};
  const char* values[] = {url.c_str(), "UTF8", nullptr};
  PGconn* conn = PQconnectdbParams(keywords, values, 1);
  if (conn == nullptr) return Err("sql: out of memory while connecting");
  if (PQstatus(conn) != CONNECTION_OK) {
    std::string message = TrimMessage(PQerrorMessage(conn));
    PQfinish(conn);
    return Err(message);
  }
  return std::unique_ptr<Connection>(new Connection(conn));
}

Connection::Connection(PGconn* conn) : conn_(conn) { PQsetNoticeReceiver(conn_, &Connection::OnNotice, this); }

Connection::~Connection() { PQfinish(conn_); }

void Connection::OnNotice(void* self, const PGresult* notice) {
  const char* severity = PQresultErrorField(notice, PG_DIAG_SEVERITY_NONLOCALIZED);
  if (severity != nullptr && (std::string_view(severity) == "FATAL" || std::string_view(severity) == "PANIC")) {
    static_cast<Connection*>(self)->broken_ = true;
  }
}

Result<Outcome> Connection::Execute(const std::string& statement) {
  PGresult* result = PQexec(conn_, statement.c_str());
  if (result == nullptr) {
    broken_ = broken_ || PQstatus(conn_) == CONNECTION_BAD;
    return Err(TrimMessage(PQerrorMessage(conn_)));
  }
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
      PQclear(result);
      return Err(message);
    }
  }
  PQclear(result);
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
