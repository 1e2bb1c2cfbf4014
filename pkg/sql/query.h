#pragma once
// The statement shapes the service uses, over a pool or a transaction alike.
//
//   auto q = db.Table("province").Where("id = ?", id);
//   if (!super_admin) q.Where("merchant_id IS NULL OR merchant_id=?", merchant_id);
//   Result<Province> p = q.Order("name").First<Province>();
//
// Condition texts keep their "?" placeholders; values become literals quoted
// by libpq when the statement runs. Table and column names passed to Table,
// WhereIn, Insert, Upsert and UpdateById are quoted as identifiers, so they
// may come from data; Select, Joins and Order texts are written as they are
// and must come from code.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "pkg/result/result.h"
#include "pkg/sql/connection.h"
#include "pkg/sql/pool_stats.h"
#include "pkg/sql/statement.h"
#include "pkg/sql/tracer.h"
#include "pkg/sql/value.h"

namespace sql {

using Location = std::source_location;

// The error text of a first-row read that found no row (ErrorKind::kNotFound).
inline constexpr std::string_view kRecordNotFound = "record not found";

// A list parameter (for "IN ?") from values of one type.
template <class T>
Param List(const std::vector<T>& values) {
  std::vector<Value> list;
  list.reserve(values.size());
  for (const T& v : values) {
    // Values the variant takes as they are are built in place.
    if constexpr (std::is_constructible_v<Value, const T&>) {
      list.emplace_back(v);
    } else {
      list.push_back(Param(v).value);
    }
  }
  return Param(std::move(list));
}

// Alternatives joined with OR into one parenthesised condition.
class AnyOf {
 public:
  template <class... P>
  AnyOf& Or(std::string condition, P&&... params) {
    alternatives_.push_back({std::move(condition), {Param(std::forward<P>(params))...}});
    return *this;
  }
  bool Empty() const { return alternatives_.empty(); }

 private:
  friend class Query;
  std::vector<std::pair<std::string, std::vector<Param>>> alternatives_;
};

class Query;

// What a pool and a transaction share: the statement shapes, run on the
// connection each provides, every statement reported to the tracer and
// counted in the pool's statistics.
class Executor {
 public:
  virtual ~Executor() = default;

  // A query on one table (a bare table name).
  Query Table(std::string table);
  // A query on the table of row type T (T::TableName()).
  template <class T>
  Query Model();

  // Any statement; the number of rows it affected (or returned).
  Result<int64_t> Exec(std::string_view statement, std::vector<Param> params = {}, Location where = Location::current());
  // Any statement; the rows it returned.
  Result<std::vector<Row>> Raw(std::string_view statement, std::vector<Param> params = {},
                               Location where = Location::current());
  // INSERT of `columns` (an empty list inserts the defaults) RETURNING id and
  // the `returning` columns, typically those left out to take their default.
  Result<Row> Insert(std::string_view table, const std::vector<Column>& columns,
                     const std::vector<std::string>& returning = {}, Location where = Location::current());
  // One INSERT of many rows, each given as its columns; a column that some
  // rows leave out takes its default in those. The number of rows written.
  Result<int64_t> InsertRows(std::string_view table, const std::vector<std::vector<Column>>& rows,
                             Location where = Location::current());
  // INSERT of `columns`; when a row with the same value in the unique column
  // `key` already exists, that row takes these values instead (ON CONFLICT
  // (key) DO UPDATE). The number of rows written.
  Result<int64_t> Upsert(std::string_view table, const std::vector<Column>& columns, std::string_view key,
                         Location where = Location::current());
  // UPDATE of `columns` WHERE id equals `id`; the number of rows updated.
  Result<int64_t> UpdateById(std::string_view table, const std::vector<Column>& columns, const Param& id,
                             Location where = Location::current());

  enum class Expect { kAnything, kFirstRow };
  // Runs one statement on this executor's connection and reports it; a
  // first-row read is prepared and sent as RunAll sends its statements.
  virtual Result<Outcome> Run(const Statement& statement, Expect expect, const Location& where) = 0;
  // Runs the statements in one exchange with the server (one round trip, one
  // implicit transaction outside a transaction), each prepared once per
  // connection with its values sent beside it, and reports each: their
  // outcomes in order, or the first failure (the statements after it do not
  // run). Text, JSON, timestamp and NULL values go untyped, so the text
  // around them must give their type (as a column compared with them does):
  // "? IS NULL" is refused, where a quoted literal would be read as text.
  virtual Result<std::vector<Outcome>> RunAll(const std::vector<Statement>& statements,
                                              Location where = Location::current()) = 0;
  // Runs `work` inside a transaction whose statements all read one snapshot
  // of the database (counts that agree with the rows a cursor reads after
  // them): a pool begins a read-only REPEATABLE READ transaction on a
  // connection of its own, commits it after `work` and rolls it back when
  // `work` fails; a transaction runs `work` on itself, as its own isolation
  // level reads.
  virtual Status InSnapshot(const std::function<Status(Executor&)>& work, Location where = Location::current()) = 0;

 protected:
  using Clock = std::chrono::steady_clock;
  Executor(std::shared_ptr<Tracer> tracer, std::shared_ptr<PoolStats> stats)
      : tracer_(std::move(tracer)), stats_(std::move(stats)) {}
  const std::shared_ptr<Tracer>& tracer() const { return tracer_; }
  const std::shared_ptr<PoolStats>& stats() const { return stats_; }

  Result<Outcome> RunOn(Connection& conn, const Statement& statement, Expect expect, const Location& where,
                        Clock::time_point begin);
  Result<std::vector<Outcome>> RunAllOn(Connection& conn, const std::vector<Statement>& statements,
                                        const Location& where, Clock::time_point begin);
  // A statement's final text (for the trace and the plain protocol) and,
  // when it is to be prepared, its placeholder form; a failure is reported.
  struct Rendered {
    std::string text;
    ParamStatement sent;
  };
  Result<Rendered> RenderOn(Connection& conn, const Statement& statement, bool prepare, const Location& where,
                            Clock::time_point begin);
  // Reports a statement that failed before it reached a connection.
  void ReportUnsent(const Statement& statement, const Error& error, const Location& where, Clock::time_point begin);

 private:
  // `ran_on` is the connection that ran the statement, for a statement that
  // reached the server: its time is counted, and a failure by its cause.
  void Report(std::string_view sql, Clock::time_point begin, int64_t rows, std::string_view error, bool not_found,
              const Location& where, const Connection* ran_on = nullptr);

  std::shared_ptr<Tracer> tracer_;
  std::shared_ptr<PoolStats> stats_;
};

// A query refers to the pool or transaction it was made on, which must outlive it.
class Query {
 public:
  Query(Executor& executor, std::string table) : executor_(&executor), table_(std::move(table)) {}

  // The select list (default: every column of the table).
  Query& Select(std::string list);
  // A join clause such as "LEFT JOIN merchant ON province.merchant_id=merchant.id"; joins keep their order.
  Query& Joins(std::string join);
  // A condition ANDed to the others; one containing OR is kept as one group.
  template <class... P>
  Query& Where(std::string condition, P&&... params) {
    return AddCondition(std::move(condition), {Param(std::forward<P>(params))...});
  }
  // An OR group; an empty group adds nothing.
  Query& Where(const AnyOf& group);
  // "<column> IN (values)" with the column name quoted as an identifier.
  Query& WhereIn(std::string_view column, Param list);
  // A sort item such as "name DESC"; items keep their order.
  Query& Order(std::string order);
  // Ends the sort with the table's id, after any other items, so that rows
  // whose sort items tie (or a query without any) come in one fixed order.
  Query& OrderById();
  // At most `n` rows; a negative `n` removes the limit.
  Query& Limit(int64_t n);
  // Skips `n` rows; zero or less skips nothing.
  Query& Offset(int64_t n);

  // The first row by the given order and then by the table's id; the error
  // "record not found" (ErrorKind::kNotFound) when there is none.
  template <class T>
  Result<T> First(Location where = Location::current()) {
    auto row = FirstRow(where);
    if (!row) return row.error();
    return T::FromRow(*row);
  }
  template <class T>
  Result<std::vector<T>> Find(Location where = Location::current()) {
    auto rows = Rows(where);
    if (!rows) return rows.error();
    std::vector<T> out;
    out.reserve(rows->size());
    for (const Row& row : *rows) {
      if constexpr (std::is_same_v<decltype(T::FromRow(row)), Result<T>>) {
        auto item = T::FromRow(row);
        if (!item) return item.error();
        out.push_back(std::move(*item));
      } else {
        out.push_back(T::FromRow(row));
      }
    }
    return out;
  }
  Result<Row> FirstRow(Location where = Location::current());
  Result<std::vector<Row>> Rows(Location where = Location::current());
  // The rows in batches of at most `batch_size`, read through a cursor so
  // that only one batch is held at a time; `each` takes a batch and returns
  // false to stop early. Runs inside a transaction (the cursor lives in it),
  // so the query must be made on a Tx.
  Status EachBatch(size_t batch_size, const std::function<bool(std::vector<Row>& batch)>& each,
                   Location where = Location::current());
  // count(*) over the table, joins and conditions.
  Result<int64_t> Count(Location where = Location::current());
  // The statements of Count and Rows, to be run together (Executor::RunAll),
  // and the number in a count's outcome.
  Statement CountStatement() const;
  Statement RowsStatement() const { return SelectStatement(false); }
  static Result<int64_t> CountIn(const Outcome& outcome);
  // The pool or transaction the query was made on.
  Executor& On() const { return *executor_; }
  // The same query on another pool or transaction (one begun for it).
  Query Over(Executor& executor) const {
    Query moved = *this;
    moved.executor_ = &executor;
    return moved;
  }
  // DELETE FROM the table WHERE the conditions; the number of rows deleted.
  // A query without conditions is refused rather than emptying the table.
  Result<int64_t> Delete(Location where = Location::current());

 private:
  Query& AddCondition(std::string condition, std::vector<Param> params);
  Statement SelectStatement(bool first) const;
  Statement FromAndConditions(bool with_joins) const;

  Executor* executor_;
  std::string table_;
  std::string select_;
  std::vector<std::string> joins_;
  std::vector<Statement> conditions_;
  std::vector<std::string> orders_;
  bool order_by_id_ = false;
  std::optional<int64_t> limit_;
  std::optional<int64_t> offset_;
};

template <class T>
Query Executor::Model() {
  return Table(std::string(T::TableName()));
}

}  // namespace sql
