/*
 * Builds SQL as Statement values that carry text and parameters together, and passes them to the
 * virtual Run, which picks the connection. RunOn and RunAllOn then do the shared work on a given
 * connection: render the statement, execute it, report the result. A Query only gathers clauses
 * until a terminal call such as Rows, Count or Delete assembles them, so one Query can be run
 * several times. Failures travel back as error results, and Report is the one place that feeds
 * both the statistics' timings and the tracer.
 */
#include "pkg/sql/query.h"

#include <algorithm>
#include <cctype>

namespace sql {
namespace {

// The cast matters: std::isalnum is undefined for a negative char, which a non-ASCII byte can be.
bool IsWordChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// Whether the text has OR as a word of its own (in any case).
bool HasOr(std::string_view text) {
  // Written as i + 1 < size so that an empty text does not wrap below zero. "a = ? or b = ?"
  // matches at 6; "ORDER_ID" fails at 0 because D follows, and "color" because l precedes. An OR
  // inside a quoted literal counts too, which only costs a spare pair of parentheses.
  for (size_t i = 0; i + 1 < text.size(); ++i) {
    if (std::toupper(static_cast<unsigned char>(text[i])) != 'O' ||
        std::toupper(static_cast<unsigned char>(text[i + 1])) != 'R') {
      continue;
    }
    bool starts = i == 0 || !IsWordChar(text[i - 1]);
    bool ends = i + 2 == text.size() || !IsWordChar(text[i + 2]);
    if (starts && ends) return true;
  }
  return false;
}

Statement ColumnList(const std::vector<std::string>& names) {
  Statement out;
  for (size_t i = 0; i < names.size(); ++i) {
    if (i > 0) out.Text(", ");
    out.Identifier(names[i]);
  }
  return out;
}

// "INSERT INTO table (columns) VALUES (values)", or DEFAULT VALUES without columns.
Statement InsertInto(std::string_view table, const std::vector<Column>& columns) {
  Statement st;
  st.Text("INSERT INTO ").Identifier(table);
  // PostgreSQL has no form with an empty column list, so this case needs its own wording.
  if (columns.empty()) return st.Text(" DEFAULT VALUES");
  std::vector<std::string> names;
  std::vector<Param> values;
  for (const Column& c : columns) {
    names.push_back(c.name);
    values.push_back(c.value);
  }
  std::string placeholders;
  // Three columns give "?,?,?", one placeholder per value and in the order of the column list.
  for (size_t i = 0; i < values.size(); ++i) placeholders += i == 0 ? "?" : ",?";
  return st.Text(" (").Append(ColumnList(names)).Text(") VALUES ").Bound("(" + placeholders + ")", std::move(values));
}

}  // namespace

// ---- Executor ----

Query Executor::Table(std::string table) { return Query(*this, std::move(table)); }

// Differs from Raw only in the part of the outcome it hands back. The default `where` is evaluated
// at the call site, so the trace names the caller.
Result<int64_t> Executor::Exec(std::string_view statement, std::vector<Param> params, Location where) {
  auto outcome = Run(Statement().Bound(statement, std::move(params)), Expect::kAnything, where);
  if (!outcome) return outcome.error();
  return outcome->affected;
}

Result<std::vector<Row>> Executor::Raw(std::string_view statement, std::vector<Param> params, Location where) {
  auto outcome = Run(Statement().Bound(statement, std::move(params)), Expect::kAnything, where);
  if (!outcome) return outcome.error();
  return std::move(outcome->rows);
}

Result<Row> Executor::Insert(std::string_view table, const std::vector<Column>& columns,
                             const std::vector<std::string>& returning, Location where) {
  Statement st = InsertInto(table, columns);
  // The id comes first and is asked for once, even when the caller lists it: {"id", "name"}
  // returns id and name.
  std::vector<std::string> returned{"id"};
  for (const std::string& name : returning) {
    if (name != "id") returned.push_back(name);
  }
  st.Text(" RETURNING ").Append(ColumnList(returned));
  auto outcome = Run(st, Expect::kAnything, where);
  if (!outcome) return outcome.error();
  // An insert can succeed without returning a row, for example when a BEFORE trigger skips it;
  // front() on an empty list would be undefined.
  if (outcome->rows.empty()) return Row{};
  return std::move(outcome->rows.front());
}

Result<int64_t> Executor::InsertRows(std::string_view table, const std::vector<std::vector<Column>>& rows,
                                     Location where) {
  // VALUES needs at least one tuple, so no rows means success without a statement.
  if (rows.empty()) return int64_t{0};
  // Every column that any row writes, in the order they first appear.
  std::vector<std::string> names;
  // The rows {a, b} and {b, c} give the columns a, b, c; their tuples become (?,?,DEFAULT) and
  // (DEFAULT,?,?), with two values each.
  for (const auto& row : rows) {
    for (const Column& c : row) {
      if (std::find(names.begin(), names.end(), c.name) == names.end()) names.push_back(c.name);
    }
  }
  if (names.empty()) return Err("sql: insert of " + std::string(table) + " rows without columns");
  Statement st;
  st.Text("INSERT INTO ").Identifier(table).Text(" (").Append(ColumnList(names)).Text(") VALUES ");
  for (size_t r = 0; r < rows.size(); ++r) {
    std::string tuple = r == 0 ? "(" : ", (";
    std::vector<Param> values;
    values.reserve(names.size());
    for (size_t n = 0; n < names.size(); ++n) {
      if (n > 0) tuple += ",";
      // Matching is by name, so rows may list their columns in different orders. If a row names a
      // column twice, the first value is used.
      const auto given =
          std::find_if(rows[r].begin(), rows[r].end(), [&](const Column& c) { return c.name == names[n]; });
      if (given == rows[r].end()) {
        // DEFAULT is a keyword and cannot be sent as a value, so it goes into the text and adds
        // nothing to `values`.
        tuple += "DEFAULT";
      } else {
        tuple += "?";
        values.push_back(given->value);
      }
    }
    // Each tuple is bound with its own values, which keeps the number of placeholders and values
    // equal row by row.
    st.Bound(tuple + ")", std::move(values));
  }
  auto outcome = Run(st, Expect::kAnything, where);
  if (!outcome) return outcome.error();
  return outcome->affected;
}

Result<int64_t> Executor::Upsert(std::string_view table, const std::vector<Column>& columns, std::string_view key,
                                 Location where) {
  if (columns.empty()) return Err("sql: upsert of " + std::string(table) + " without columns");
  Statement st = InsertInto(table, columns);
  st.Text(" ON CONFLICT (").Identifier(key).Text(") DO UPDATE SET ");
  for (size_t i = 0; i < columns.size(); ++i) {
    if (i > 0) st.Text(", ");
    // EXCLUDED is the row that was proposed for insertion, so the values are bound once, in the
    // INSERT part, and reused here.
    st.Identifier(columns[i].name).Text(" = EXCLUDED.").Identifier(columns[i].name);
  }
  auto outcome = Run(st, Expect::kAnything, where);
  if (!outcome) return outcome.error();
  return outcome->affected;
}

Result<int64_t> Executor::UpdateById(std::string_view table, const std::vector<Column>& columns, const Param& id,
                                     Location where) {
  // An empty SET list is a syntax error, so it is refused before anything is sent.
  if (columns.empty()) return Err("sql: update of " + std::string(table) + " without columns");
  Statement st;
  st.Text("UPDATE ").Identifier(table).Text(" SET ");
  for (size_t i = 0; i < columns.size(); ++i) {
    if (i > 0) st.Text(", ");
    st.Identifier(columns[i].name).Bound("=?", {columns[i].value});
  }
  st.Bound(" WHERE id = ?", {id});
  auto outcome = Run(st, Expect::kAnything, where);
  if (!outcome) return outcome.error();
  return outcome->affected;
}

Result<Executor::Rendered> Executor::RenderOn(Connection& conn, const Statement& statement, bool prepare,
                                              const Location& where, Clock::time_point begin) {
  Rendered rendered;
  // The placeholder form is filled in only for statements to be prepared; the final text is needed
  // either way, for the trace.
  auto text = statement.Render(conn, prepare ? &rendered.sent : nullptr);
  if (!text) {
    // Counted here because Report counts failures only when it is given a connection. Without a
    // final text, the trace gets the preview.
    stats_->statement_failures.fetch_add(1, std::memory_order_relaxed);
    Report(statement.Preview(), begin, 0, text.message(), false, where);
    return text.error();
  }
  rendered.text = std::move(*text);
  return rendered;
}

Result<Outcome> Executor::RunOn(Connection& conn, const Statement& statement, Expect expect, const Location& where,
                                Clock::time_point begin) {
  // First-row reads (by id, by a unique key, counts) have few shapes and run
  // very often, so they are prepared like the statements of RunAll.
  const bool prepare = expect == Expect::kFirstRow;
  auto rendered = RenderOn(conn, statement, prepare, where, begin);
  if (!rendered) return rendered.error();
  const std::string& text = rendered->text;
  // Only `sent` is moved out of `rendered`, so `text` still refers to a whole string in the
  // reports below.
  Result<Outcome> outcome =
      prepare ? std::move(conn.ExecuteAll({std::move(rendered->sent)}).front()) : conn.Execute(text);
  if (!outcome) {
    Report(text, begin, 0, outcome.message(), false, where, &conn);
    return Withheld(outcome.error());
  }
  // Callers take the front row without checking, so an empty first-row read must end here as an
  // error. Passing not_found keeps it out of the failure counts, while its time is still observed.
  if (expect == Expect::kFirstRow && outcome->rows.empty()) {
    Report(text, begin, 0, kRecordNotFound, true, where, &conn);
    return Err(ErrorKind::kNotFound, std::string(kRecordNotFound));
  }
  Report(text, begin, outcome->affected, {}, false, where, &conn);
  return outcome;
}

Result<std::vector<Outcome>> Executor::RunAllOn(Connection& conn, const std::vector<Statement>& statements,
                                                const Location& where, Clock::time_point begin) {
  // The trace shows each statement with its values written in; the server
  // gets them beside the text, so that it can keep the statement prepared.
  std::vector<std::string> texts;
  std::vector<ParamStatement> sent;
  texts.reserve(statements.size());
  sent.reserve(statements.size());
  for (const Statement& statement : statements) {
    // All statements are rendered before the first is sent, so a rendering failure leaves the
    // server untouched.
    auto rendered = RenderOn(conn, statement, true, where, begin);
    if (!rendered) return rendered.error();
    texts.push_back(std::move(rendered->text));
    sent.push_back(std::move(rendered->sent));
  }
  std::vector<Result<Outcome>> ran = conn.ExecuteAll(sent);
  std::vector<Outcome> outcomes;
  outcomes.reserve(ran.size());
  for (size_t i = 0; i < ran.size() && i < texts.size(); ++i) {
    if (!ran[i]) {
      Report(texts[i], begin, 0, ran[i].message(), false, where, &conn);
      return Withheld(ran[i].error());
    }
    // `begin` is shared by the batch, so the time reported for each statement runs from the start
    // of the whole exchange.
    Report(texts[i], begin, ran[i]->affected, {}, false, where, &conn);
    outcomes.push_back(std::move(*ran[i]));
  }
  // Reached without a failed result, yet with too few of them: 3 statements and 2 results is an
  // error, since callers match outcomes to statements by position.
  if (outcomes.size() != texts.size()) {
    return Err("sql: " + std::to_string(texts.size()) + " statements gave " + std::to_string(ran.size()) +
               " results");
  }
  return outcomes;
}

void Executor::ReportUnsent(const Statement& statement, const Error& error, const Location& where,
                            Clock::time_point begin) {
  // No connection is passed, so this reaches the tracer but changes no statistics.
  Report(statement.Preview(), begin, 0, error.message, false, where);
}

void Executor::Report(std::string_view sql, Clock::time_point begin, int64_t rows, std::string_view error,
                      bool not_found, const Location& where, const Connection* ran_on) {
  // Taken first, so that the time spent on statistics and tracing is not counted as the
  // statement's.
  const auto elapsed = Clock::now() - begin;
  if (ran_on != nullptr) {
    stats_->statement_seconds.Observe(elapsed);
    if (!error.empty() && !not_found) {
      (ran_on->Broken() ? stats_->connection_failures : stats_->statement_failures)
          .fetch_add(1, std::memory_order_relaxed);
    }
  }
  // The statistics above are kept even when no tracer is set.
  if (!tracer_) return;
  tracer_->Trace(TraceEvent{sql, begin, elapsed, rows, error, not_found, where});
}

// ---- Query ----

Query& Query::Select(std::string list) {
  select_ = std::move(list);
  return *this;
}

Query& Query::Joins(std::string join) {
  joins_.push_back(std::move(join));
  return *this;
}

Query& Query::AddCondition(std::string condition, std::vector<Param> params) {
  // AND binds tighter than OR: "a OR b" followed by "c" would otherwise read as a OR (b AND c).
  if (HasOr(condition)) condition = "(" + condition + ")";
  conditions_.push_back(Statement().Bound(condition, std::move(params)));
  return *this;
}

Query& Query::Where(const AnyOf& group) {
  // An empty group would write "()", which is not valid SQL.
  if (group.Empty()) return *this;
  Statement st;
  st.Text("(");
  for (size_t i = 0; i < group.alternatives_.size(); ++i) {
    if (i > 0) st.Text(" OR ");
    st.Bound(group.alternatives_[i].first, group.alternatives_[i].second);
  }
  conditions_.push_back(st.Text(")"));
  return *this;
}

Query& Query::WhereIn(std::string_view column, Param list) {
  conditions_.push_back(Statement().Identifier(column).Bound(" IN ?", {std::move(list)}));
  return *this;
}

Query& Query::Order(std::string order) {
  orders_.push_back(std::move(order));
  return *this;
}

Query& Query::OrderById() {
  order_by_id_ = true;
  return *this;
}

Query& Query::Limit(int64_t n) {
  // Zero is kept as a real limit that yields no rows, unlike a zero offset, which is dropped.
  limit_ = n < 0 ? std::nullopt : std::optional<int64_t>(n);
  return *this;
}

Query& Query::Offset(int64_t n) {
  offset_ = n <= 0 ? std::nullopt : std::optional<int64_t>(n);
  return *this;
}

// The text starts with a space, so it can directly follow a select list, "count(*)" or "DELETE".
Statement Query::FromAndConditions(bool with_joins) const {
  Statement st;
  st.Text(" FROM ").Identifier(table_);
  if (with_joins) {
    for (const std::string& join : joins_) st.Text(" ").Text(join);
  }
  for (size_t i = 0; i < conditions_.size(); ++i) st.Text(i == 0 ? " WHERE " : " AND ").Append(conditions_[i]);
  return st;
}

Statement Query::SelectStatement(bool first) const {
  Statement st;
  st.Text("SELECT ");
  if (select_.empty()) {
    // Qualified with the table, so that joined tables do not add their columns to the row.
    st.Identifier(table_).Text(".*");
  } else {
    st.Text(select_);
  }
  st.Append(FromAndConditions(true));
  for (size_t i = 0; i < orders_.size(); ++i) st.Text(i == 0 ? " ORDER BY " : ",").Text(orders_[i]);
  // The id is qualified because a joined table may have one too. After Order("name DESC") this
  // adds the table's id as the tie-breaker; without sort items it starts the ORDER BY itself.
  if (first || order_by_id_) st.Text(orders_.empty() ? " ORDER BY " : ",").Identifier(table_).Text(".id");
  // Bound, so that pages of one listing share one prepared statement.
  if (first) {
    // Takes the place of any limit set on the query; an offset still applies.
    st.Text(" LIMIT 1");
  } else if (limit_) {
    st.Bound(" LIMIT ?", {*limit_});
  }
  if (offset_) st.Bound(" OFFSET ?", {*offset_});
  return st;
}

Result<Row> Query::FirstRow(Location where) {
  auto outcome = executor_->Run(SelectStatement(true), Executor::Expect::kFirstRow, where);
  if (!outcome) return outcome.error();
  return std::move(outcome->rows.front());
}

Result<std::vector<Row>> Query::Rows(Location where) {
  auto outcome = executor_->Run(SelectStatement(false), Executor::Expect::kAnything, where);
  if (!outcome) return outcome.error();
  return std::move(outcome->rows);
}

Status Query::EachBatch(size_t batch_size, const std::function<bool(std::vector<Row>& batch)>& each,
                        Location where) {
  Statement declare;
  // The cursor name is fixed, so `each` must not start another EachBatch on the same transaction
  // while this one is open.
  declare.Text("DECLARE each_batch NO SCROLL CURSOR FOR ").Append(SelectStatement(false));
  if (auto declared = executor_->Run(declare, Executor::Expect::kAnything, where); !declared) {
    return declared.error();
  }
  Statement fetch;
  fetch.Text("FETCH " + std::to_string(batch_size) + " FROM each_batch");
  for (;;) {
    auto fetched = executor_->Run(fetch, Executor::Expect::kAnything, where);
    if (!fetched) return fetched.error();
    // Read before `each`, which may change the batch. With batches of 100, 250 rows come as 100,
    // 100 and 50, and the short one ends the loop; 200 rows need a third, empty fetch, which is
    // not passed on.
    const bool last = fetched->rows.size() < batch_size;
    if (!fetched->rows.empty() && !each(fetched->rows)) break;
    if (last) break;
  }
  Statement close;
  close.Text("CLOSE each_batch");
  // Reached after an early stop as well as at the end, which frees the cursor name for a later
  // EachBatch in the transaction.
  if (auto closed = executor_->Run(close, Executor::Expect::kAnything, where); !closed) return closed.error();
  return {};
}

Result<int64_t> Query::Count(Location where) {
  auto outcome = executor_->Run(CountStatement(), Executor::Expect::kFirstRow, where);
  if (!outcome) return outcome.error();
  return CountIn(*outcome);
}

Statement Query::CountStatement() const {
  Statement st;
  // Order, limit and offset are left out, so the count covers the whole listing and not one page.
  st.Text("SELECT count(*)").Append(FromAndConditions(true));
  return st;
}

Result<int64_t> Query::CountIn(const Outcome& outcome) {
  if (!outcome.rows.empty()) {
    // PostgreSQL names an unaliased count(*) column "count", so the statement must not give it an
    // alias.
    if (auto n = Get<int64_t>(outcome.rows.front(), "count")) return *n;
  }
  return Err("sql: count(*) returned no number");
}

Result<int64_t> Query::Delete(Location where) {
  // A group without alternatives adds no condition, so a delete filtered by nothing else is
  // refused here too.
  if (conditions_.empty()) return Err("sql: delete from " + table_ + " without conditions refused");
  // DELETE takes no JOIN clause, and leaving the joins out silently could change which rows match.
  if (!joins_.empty()) return Err("sql: delete from " + table_ + " cannot use joins");
  Statement st;
  st.Text("DELETE").Append(FromAndConditions(false));
  auto outcome = executor_->Run(st, Executor::Expect::kAnything, where);
  if (!outcome) return outcome.error();
  return outcome->affected;
}

}  // namespace sql
