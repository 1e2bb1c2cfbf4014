// Integration tests of the access layer against the test PostgreSQL server.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <limits>
#include <mutex>
#include <thread>

#include "pkg/sql/sql.h"
#include "tests/support/test_env.h"

namespace sql {
namespace {

// Runs the sql layer against a real PostgreSQL database and checks both what it returns and what
// it reports to its tracer. The fixture creates the item and part tables, then opens a pool that
// reports to a recording tracer, so a test can run statements and afterwards read the final text,
// row count, error and calling line. The support helpers reach the same database without the pool,
// which lets a test check stored data or end a session from outside. The tests of pool limits open
// a second pool of their own, so their connection counts include one connection held by the
// fixture's pool.
struct Traced {
  std::string sql;
  int64_t rows;
  std::string error;
  bool not_found;
  unsigned line;
};

// Keeps a copy of every event under a lock, because one pool may report from several threads at
// once, as the concurrent test makes it do.
class RecordingTracer : public Tracer {
 public:
  void Trace(const TraceEvent& e) override {
    std::lock_guard guard(lock_);
    // The texts are copied into strings, so a record stays valid whatever happens to the event
    // after this call. Of the source location only the line number is kept.
    events_.push_back({std::string(e.sql), e.rows, std::string(e.error), e.not_found, e.where.line()});
  }
  // Returns a copy made under the lock, so the caller can walk it while further statements are
  // being traced.
  std::vector<Traced> Events() {
    std::lock_guard guard(lock_);
    return events_;
  }
  // Needs at least one recorded event, since back() of an empty vector is undefined. The element
  // is copied out before the temporary vector goes away.
  Traced Last() { return Events().back(); }
  void Clear() {
    std::lock_guard guard(lock_);
    events_.clear();
  }

 private:
  std::mutex lock_;
  std::vector<Traced> events_;
};

// A small row type in the shape the service's row types have.
struct Item {
  std::string id;
  std::string name;
  std::optional<std::string> note;
  std::optional<int64_t> qty;

  static std::string_view TableName() { return "item"; }
  // A missing id or name becomes an empty string, while note and qty stay optional so that a test
  // can tell NULL from a value.
  static Item FromRow(const Row& row) {
    return {Get<std::string>(row, "id").value_or(""), Get<std::string>(row, "name").value_or(""),
            Get<std::string>(row, "note"), Get<int64_t>(row, "qty")};
  }
};

// The column types cover the kinds of value the tests write and read back. The defaults matter
// too: id is generated as an md5 text, and created_default is a fixed moment so that an insert
// returning it can be compared exactly. A part row needs an existing item because of its foreign
// key.
constexpr const char* kSchema = R"(
CREATE TABLE item (
  id text PRIMARY KEY DEFAULT md5(random()::text),
  name text NOT NULL,
  note text,
  qty integer,
  big bigint,
  price numeric(12,2),
  ratio real,
  weight double precision,
  active boolean NOT NULL DEFAULT true,
  created_on timestamp,
  data jsonb,
  created_default timestamp NOT NULL DEFAULT '2000-01-02 03:04:05'
);
CREATE TABLE part (
  id serial PRIMARY KEY,
  item_id text NOT NULL REFERENCES item(id),
  label text
);
)";

class SqlTest : public ::testing::Test {
 protected:
  // The order matters: the schema must exist before a test uses the pool, and the pool gets the
  // tracer that already exists as a member. Tests compare exact row counts, so they rely on
  // starting with empty tables.
  void SetUp() override {
    REQUIRE_TEST_SERVERS();
    db_ = support::FreshDatabase("sql", false);
    support::Exec(db_, kSchema);
    auto pool = Pool::Open(support::ConnInfo(db_), tracer_);
    // A fatal failure here keeps the test body from running, so no test dereferences an unset
    // pool_.
    ASSERT_TRUE(pool.ok()) << pool.message();
    pool_ = *pool;
  }

  // Inserts an item with a name and optional quantity and returns its id.
  std::string AddItem(const std::string& name, std::optional<int64_t> qty = std::nullopt,
                      std::optional<std::string> note = std::nullopt) {
    // An omitted quantity or note is sent as an explicit NULL, not left out of the insert.
    auto row = pool_->Insert("item", {{"name", name}, {"qty", qty}, {"note", note}});
    // A non-fatal check, because the ASSERT macros cannot be used in a function that returns a
    // value. On failure the caller gets an empty id.
    EXPECT_TRUE(row.ok()) << row.message();
    return row.ok() ? Get<std::string>(*row, "id").value_or("") : "";
  }

  // Appends a sort by name, so expected lists are written alphabetically and not in insertion
  // order. An order the query already has stays in front of it and still decides which rows a
  // limit keeps.
  std::vector<std::string> Names(Query q) {
    auto items = q.Order("name").Find<Item>();
    EXPECT_TRUE(items.ok()) << items.message();
    std::vector<std::string> names;
    if (items.ok()) {
      for (const Item& i : *items) names.push_back(i.name);
    }
    return names;
  }

  std::string db_;
  // Built with the fixture, before SetUp hands it to the pool. Both share ownership, so the test
  // can still read the events after the pool is closed.
  std::shared_ptr<RecordingTracer> tracer_ = std::make_shared<RecordingTracer>();
  std::shared_ptr<Pool> pool_;
};

// A count, or -1 when it failed.
int64_t Number(Result<int64_t> count) { return count.ok() ? *count : -1; }

// The seconds are counted as if the wall-clock reading were UTC. The tests pair this same number
// with different offsets, so the offset is carried beside the reading and not added into it.
constexpr int64_t kMay1Micros = 1714558830LL * 1'000'000 + 123456;  // 2024-05-01 10:20:30.123456

// Writes a value of nearly every column kind, then reads the row back by its returned id, so that
// quoting on the way in and decoding on the way out are both checked.
TEST_F(SqlTest, InsertReturnsIdAndDefaultsAndValuesRoundTrip) {
  // If this text were pasted in unescaped, it would close the literal and drop the table; the
  // count at the end would then fail.
  const std::string hostile = "'; DROP TABLE item; --";
  // Mixes backslashes, quotes, non-ASCII letters and question marks. The question marks must stay
  // text and not be taken for placeholders.
  const std::string backslashes = R"(C:\path\n \\ "quoted" ?? it's ünïcode)";
  auto inserted = pool_->Insert("item",
                                {{"name", hostile},
                                 {"note", backslashes},
                                 {"qty", std::optional<int64_t>()},
                                 {"big", int64_t{-9007199254740993}},
                                 {"price", 12.5},
                                 {"ratio", 0.1},
                                 {"weight", -0.000123},
                                 {"created_on", Timestamp{kMay1Micros, 25200}},
                                 {"data", Value(JsonText{R"({"a": [1, "x'y"], "b": null})"})}},
                                {"active", "created_default"});
  ASSERT_TRUE(inserted.ok()) << inserted.message();
  // The id comes first although the call asked for just the two other columns.
  EXPECT_EQ(inserted->columns, (std::vector<std::string>{"id", "active", "created_default"}));
  // The default id is an md5 in hexadecimal, which is 32 characters long.
  EXPECT_EQ(Get<std::string>(*inserted, "id")->size(), 32u);
  EXPECT_EQ((*inserted)["active"], Value(true));
  // 946782245 seconds is 2000-01-02 03:04:05, the column's fixed default, and a plain timestamp
  // reads back with offset 0.
  EXPECT_EQ((*inserted)["created_default"], Value(Timestamp{946782245LL * 1'000'000, 0}));

  auto row = pool_->Table("item").Where("id = ?", *Get<std::string>(*inserted, "id")).FirstRow();
  ASSERT_TRUE(row.ok()) << row.message();
  EXPECT_EQ((*row)["name"], Value(hostile));
  EXPECT_EQ((*row)["note"], Value(backslashes));
  // A default-constructed Value stands for NULL, here written from an empty optional.
  EXPECT_EQ((*row)["qty"], Value());
  // The magnitude is 2^53 + 1, which a double cannot hold, so this would fail if integers passed
  // through floating point.
  EXPECT_EQ((*row)["big"], Value(int64_t{-9007199254740993}));
  // The column has scale 2, so the server holds 12.50; it is read as a number and the trailing
  // zero makes no difference.
  EXPECT_EQ((*row)["price"], Value(12.5));
  EXPECT_EQ((*row)["ratio"], Value(0.1));  // the real's shortest decimal, not 0.100000001
  EXPECT_EQ((*row)["weight"], Value(-0.000123));
  // The wall-clock value is stored as written; read back it carries no offset.
  EXPECT_EQ((*row)["created_on"], Value(Timestamp{kMay1Micros, 0}));
  // jsonb does not keep the original text but prints its own form. The input already has that
  // spacing and key order, so comparing the text works.
  EXPECT_EQ((*row)["data"], Value(JsonText{R"({"a": [1, "x'y"], "b": null})"}));
  // Asking for a column the row does not have gives the NULL value, not an error, so a misspelt
  // name reads like an empty column.
  EXPECT_EQ((*row)["no_such_column"], Value());

  auto count = pool_->Table("item").Count();
  ASSERT_TRUE(count.ok()) << count.message();
  EXPECT_EQ(*count, 1);  // the table survived the hostile text
}

// The three rows name different columns. The statement has to cover all of those columns and let
// the server's default stand where a row gives nothing, which is how "plain" and "third" become
// active.
TEST_F(SqlTest, InsertRowsWritesEveryRowInOneStatementAndDefaultsWhatARowLeavesOut) {
  const std::string hostile = "'; DROP TABLE item; --";
  // Events recorded so far are counted, not cleared, so the difference below is the number of
  // statements this one call sent.
  const size_t statements_before = tracer_->Events().size();
  auto inserted = pool_->InsertRows(
      "item", {{{"name", "plain"}, {"qty", int64_t{1}}, {"created_on", Timestamp{kMay1Micros, 25200}}},
               {{"name", hostile}, {"active", false}, {"note", std::optional<std::string>()}},
               {{"name", "third"}, {"qty", int64_t{3}}}});
  ASSERT_TRUE(inserted.ok()) << inserted.message();
  EXPECT_EQ(*inserted, 3);
  EXPECT_EQ(tracer_->Events().size() - statements_before, 1u);
  // Reads over the support helper and casts to text, so the check does not depend on the layer's
  // own decoding. NULL is shown as "-" to tell it from an empty string.
  auto rows = support::Query(db_, "SELECT name, coalesce(qty::text, '-'), active::text, coalesce(note, '-'), "
                                  "coalesce(created_on::text, '-') FROM item ORDER BY name");
  // An explicit false overrides the default of true, and the timestamp is stored as 10:20:30 even
  // though it was given with an offset of 25200 seconds.
  EXPECT_EQ(rows, (std::vector<std::vector<std::string>>{
                      {hostile, "-", "false", "-", "-"},
                      {"plain", "1", "true", "-", "2024-05-01 10:20:30.123456"},
                      {"third", "3", "true", "-", "-"},
                  }));

  // An empty list is a success with 0 rows, so callers need no check of their own.
  EXPECT_EQ(Number(pool_->InsertRows("item", {})), 0);
  // The second row leaves out name, which is NOT NULL and has no default, so the default that
  // fills the gap is NULL and the server refuses it.
  auto refused = pool_->InsertRows("item", {{{"name", "fine"}}, {{"qty", int64_t{2}}}});
  ASSERT_FALSE(refused.ok());
  EXPECT_NE(refused.message().find("null value in column \"name\""), std::string::npos) << refused.message();
  EXPECT_EQ(support::Count(db_, "item"), 3) << "a refused row refuses the whole statement";
}

// Selects one constant of each type, so the decoding of results is tested without any insert
// before it.
TEST_F(SqlTest, ReadsValuesByColumnType) {
  auto rows = pool_->Raw(
      "SELECT 1::int2 AS i2, 2::int4 AS i4, 9223372036854775807::int8 AS i8, 0.1::float4 AS f4, 0.1::float8 AS f8,"
      " 12.50::numeric AS num, true AS yes, false AS no, 'v'::varchar AS vc, 'ab'::char(4) AS bp,"
      " '{\"a\":1}'::json AS js, '{\"b\":  2}'::jsonb AS jb, '2024-05-01 10:20:30.123456'::timestamp AS ts,"
      " NULL::text AS nothing, 'a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11'::uuid AS u, '2024-05-01'::date AS d,"
      " 'infinity'::timestamp AS inf");
  ASSERT_TRUE(rows.ok()) << rows.message();
  ASSERT_EQ(rows->size(), 1u);
  const Row& r = rows->front();
  EXPECT_EQ(r["i2"], Value(int64_t{1}));
  EXPECT_EQ(r["i4"], Value(int64_t{2}));
  // The largest int64 must come back exactly, without wrapping or rounding.
  EXPECT_EQ(r["i8"], Value(int64_t{9223372036854775807}));
  // The float4 equals the double 0.1. Widening the 32-bit value directly would give about
  // 0.100000001 and fail.
  EXPECT_EQ(r["f4"], Value(0.1));
  EXPECT_EQ(r["f8"], Value(0.1));
  EXPECT_EQ(r["num"], Value(12.5));
  EXPECT_EQ(r["yes"], Value(true));
  EXPECT_EQ(r["no"], Value(false));
  EXPECT_EQ(r["vc"], Value(std::string("v")));
  // char(4) pads with blanks, and the two added to "ab" are kept.
  EXPECT_EQ(r["bp"], Value(std::string("ab  ")));
  EXPECT_EQ(r["js"], Value(JsonText{"{\"a\":1}"}));
  // json above keeps its text as written, while jsonb is reprinted by the server, which turns the
  // two spaces after the colon into one.
  EXPECT_EQ(r["jb"], Value(JsonText{"{\"b\": 2}"}));
  EXPECT_EQ(r["ts"], Value(Timestamp{kMay1Micros, 0}));
  EXPECT_EQ(r["nothing"], Value());
  // Types without a Value kind of their own, here uuid and date, arrive as the server's text.
  EXPECT_EQ(r["u"], Value(std::string("a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11")));
  EXPECT_EQ(r["d"], Value(std::string("2024-05-01")));
  // An infinite timestamp has no count of microseconds, so it arrives as text. Code reading a
  // timestamp column may therefore meet a string.
  EXPECT_EQ(r["inf"], Value(std::string("infinity")));
}

TEST_F(SqlTest, TimestampWithZoneCarriesTheSessionOffset) {
  Status done = pool_->Transaction([](Tx& tx) -> Status {
    // SET LOCAL lasts until the transaction ends, so the zone applies to the next statement on
    // this connection and does not stay with the session afterwards.
    auto set = tx.Exec("SET LOCAL TIME ZONE 'Asia/Jakarta'");
    if (!set) return set.error();
    auto rows = tx.Raw("SELECT ?::timestamptz AS t", {"2024-05-01 03:20:30.123456+00"});
    if (!rows) return rows.error();
    // 03:20:30 at +00 is 10:20:30 in Jakarta, so the value holds the local reading with an offset
    // of 7 * 3600 = 25200 seconds.
    EXPECT_EQ(rows->front()["t"], Value(Timestamp{kMay1Micros, 7 * 3600}));
    return {};
  });
  EXPECT_TRUE(done.ok()) << done.message();
}

TEST_F(SqlTest, ConditionsAndTheirGrouping) {
  AddItem("apple", 1, "red");
  AddItem("banana", 2);
  AddItem("cherry", std::nullopt, "Red");
  AddItem("date", 1);
  // Holds the generated id, not the name; the lookup by id further down uses it.
  const std::string hostile = AddItem("x' OR '1'='1");

  // An OR condition stays one group: without the parentheses "date" would match.
  EXPECT_EQ(Names(pool_->Table("item").Where("qty = ?", 1).Where("note IS NULL OR note = ?", "red")),
            (std::vector<std::string>{"apple", "date"}));
  // The lower-case "or" is part of one condition as well: "apple" meets it by note and "banana" by
  // quantity, then the second condition removes "banana".
  EXPECT_EQ(Names(pool_->Table("item").Where("note = ? or qty = ?", "red", 2).Where("name <> ?", "banana")),
            (std::vector<std::string>{"apple"}));

  // Collects alternatives that enter the query as one condition. The name pattern matches apple,
  // cherry and date, and the note pattern matches apple and cherry; the quantity condition then
  // drops cherry, whose qty is NULL.
  AnyOf search;
  search.Or("item.name::TEXT ILIKE ?", "%E%").Or("item.note::TEXT ILIKE ?", "%red%");
  EXPECT_EQ(Names(pool_->Table("item").Where(search).Where("qty IS NOT NULL")), (std::vector<std::string>{"apple", "date"}));
  // An AnyOf without alternatives adds no restriction, so a search with no terms can be passed on
  // as it is.
  EXPECT_EQ(Names(pool_->Table("item").Where(AnyOf()).Where("qty = ?", 2)), (std::vector<std::string>{"banana"}));

  EXPECT_EQ(Names(pool_->Table("item").Where("name IN ?", List(std::vector<std::string>{"banana", "date", "zzz"}))),
            (std::vector<std::string>{"banana", "date"}));
  // An empty list matches no row. Written out plainly it would be "IN ()", which PostgreSQL
  // rejects as a syntax error.
  EXPECT_TRUE(Names(pool_->Table("item").Where("name IN ?", List(std::vector<std::string>{}))).empty());
  EXPECT_EQ(Names(pool_->Table("item").WhereIn("qty", List(std::vector<int64_t>{2, 3}))),
            (std::vector<std::string>{"banana"}));
  // An empty optional is written as NULL, which makes "IS ?" work. Two rows have no quantity, and
  // the case-sensitive match on "Red" leaves cherry.
  EXPECT_EQ(Names(pool_->Table("item").Where("qty IS ?", std::nullopt).Where("note = ?", std::optional<std::string>("Red"))),
            (std::vector<std::string>{"cherry"}));

  // The injection attempt is a plain value: it matches only itself.
  EXPECT_EQ(Names(pool_->Table("item").Where("name = ?", "x' OR '1'='1")), (std::vector<std::string>{"x' OR '1'='1"}));
  EXPECT_EQ(Names(pool_->Table("item").Where("id = ?", hostile)).size(), 1u);

  // Where has no way to report the wrong number of values at once; the error is given by the call
  // that runs the query.
  auto mismatch = pool_->Table("item").Where("name = ? AND qty = ?", "apple").Rows();
  ASSERT_FALSE(mismatch.ok());
  EXPECT_EQ(mismatch.message(), "sql: 2 placeholders but 1 values in \"name = ? AND qty = ?\"");
}

// Three parts are added, two for apple and one for pear. The condition qty > 1 excludes pear,
// which has 1, so the count is 2.
TEST_F(SqlTest, SelectJoinsOrderLimitOffsetAndCount) {
  const std::string apple = AddItem("apple", 3);
  const std::string pear = AddItem("pear", 1);
  AddItem("plum", 2);
  for (const char* label : {"stem", "seed"}) ASSERT_TRUE(pool_->Exec("INSERT INTO part (item_id, label) VALUES (?, ?)", {apple, label}).ok());
  ASSERT_TRUE(pool_->Exec("INSERT INTO part (item_id, label) VALUES (?, ?)", {pear, "skin"}).ok());

  auto base = pool_->Table("part").Joins("INNER JOIN item ON part.item_id=item.id").Where("item.qty > ?", 1);
  auto total = base.Count();
  ASSERT_TRUE(total.ok()) << total.message();
  EXPECT_EQ(*total, 2);

  // Query(base) starts from a copy, so the columns, order and limits set here do not carry over
  // into the later reads from base. In descending order the labels are stem, seed, and skipping
  // one leaves seed.
  auto page = Query(base).Select("part.label AS label, item.name AS item_name, item.qty AS qty")
                  .Order("part.label DESC").Limit(1).Offset(1).Rows();
  ASSERT_TRUE(page.ok()) << page.message();
  ASSERT_EQ(page->size(), 1u);
  EXPECT_EQ(page->front().columns, (std::vector<std::string>{"label", "item_name", "qty"}));
  EXPECT_EQ(page->front()["label"], Value(std::string("seed")));
  EXPECT_EQ(page->front()["qty"], Value(int64_t{3}));

  // The last Limit wins, and a negative one means no limit, so both rows return.
  auto unlimited = Query(base).Select("part.label AS label").Limit(0).Limit(-1).Offset(0).Rows();
  ASSERT_TRUE(unlimited.ok());
  EXPECT_EQ(unlimited->size(), 2u);
  // A limit of zero is a real limit that gives no rows, unlike a negative one.
  auto none = Query(base).Limit(0).Rows();
  ASSERT_TRUE(none.ok());
  EXPECT_TRUE(none->empty());

  // The helper's sort by name comes after qty DESC, so the limit keeps quantities 3 and 2. Sorting
  // by name alone would have kept apple and pear.
  EXPECT_EQ(Names(pool_->Model<Item>().Order("qty DESC").Limit(2)), (std::vector<std::string>{"apple", "plum"}));
}

// Statements run together: outcomes in order and each one traced; a failing
// one ends the run with its error, and the statements after it neither run
// nor appear in the trace; inside a transaction they see its writes.
TEST_F(SqlTest, RunAllGivesEachStatementsOutcomeOrTheFirstFailure) {
  AddItem("apple", 3);
  AddItem("pear", 1);
  // The trace must start empty, because the checks below use fixed positions in it.
  tracer_->Clear();
  auto base = pool_->Model<Item>().Where("qty > ?", 0);
  // Must stay directly above the call, since the expected line is worked out from this one.
  const unsigned run_line = __LINE__ + 1;
  auto outcomes = pool_->RunAll({base.CountStatement(), Query(base).Select("name").Order("name").RowsStatement()});
  ASSERT_TRUE(outcomes.ok()) << outcomes.message();
  ASSERT_EQ(outcomes->size(), 2u);
  // CountIn takes the number out of the outcome of a count statement; both quantities, 3 and 1,
  // are above 0.
  EXPECT_EQ(Number(Query::CountIn(outcomes->front())), 2);
  ASSERT_EQ(outcomes->back().rows.size(), 2u);
  EXPECT_EQ(outcomes->back().rows[0]["name"], Value(std::string("apple")));
  std::vector<Traced> traced = tracer_->Events();
  ASSERT_EQ(traced.size(), 2u);
  // The trace shows the value 0 in place of the placeholder, so the text can be read and run as it
  // stands.
  EXPECT_EQ(traced[0].sql, R"(SELECT count(*) FROM "item" WHERE qty > 0)");
  // The count statement returns one row, which holds the number 2; the traced figure is the number
  // of rows, not the count itself.
  EXPECT_EQ(traced[0].rows, 1);
  EXPECT_EQ(traced[1].rows, 2);
  // The traced line is that of the RunAll call, not of the places where the statements were built.
  EXPECT_EQ(traced[1].line, run_line);

  tracer_->Clear();
  auto failed = pool_->RunAll({Statement("UPDATE item SET qty = 9"), Statement("SELECT nothing FROM item"),
                               Statement("DELETE FROM item")});
  ASSERT_FALSE(failed.ok());
  EXPECT_NE(failed.message().find("nothing"), std::string::npos) << failed.message();
  traced = tracer_->Events();
  // Two events for three statements: the update and the failing select are traced, and the delete
  // is absent because the run had already ended.
  ASSERT_EQ(traced.size(), 2u);
  EXPECT_EQ(traced[0].error, "");
  EXPECT_EQ(traced[1].error, failed.message());
  // One exchange is one implicit transaction: the update went with the failure.
  EXPECT_EQ(Number(pool_->Model<Item>().Where("qty = ?", 9).Count()), 0);
  EXPECT_EQ(Number(pool_->Model<Item>().Count()), 2);
  // An outcome without rows is an error, so a missing count cannot be mistaken for zero.
  EXPECT_EQ(Query::CountIn(Outcome{}).message(), "sql: count(*) returned no number");

  Status in_tx = pool_->Transaction([&](Tx& tx) -> Status {
    if (auto added = tx.Insert("item", {{"name", "plum"}}); !added) return added.error();
    auto counted = tx.RunAll({tx.Model<Item>().CountStatement()});
    if (!counted) return counted.error();
    // Two committed rows and the plum inserted in this transaction make 3.
    EXPECT_EQ(Number(Query::CountIn(counted->front())), 3);
    return {};
  });
  EXPECT_TRUE(in_tx.ok()) << in_tx.message();
}

// Statements run together are prepared and get their values beside the
// text; each kind of value must select what its literal selects, on the
// first run (which prepares) and on the next (which reuses).
TEST_F(SqlTest, RunAllSelectsWhatTheLiteralFormSelects) {
  const std::string hostile = R"(it's \ "odd" ?)";
  auto inserted = pool_->Insert("item", {{"name", hostile},
                         {"qty", 3},
                         {"big", int64_t{9007199254740993}},
                         {"price", 12.5},
                         {"weight", -0.25},
                         {"active", false},
                         {"created_on", Timestamp{kMay1Micros, 0}},
                         {"data", Value(JsonText{R"({"a": 1})"})}});
  ASSERT_TRUE(inserted.ok()) << inserted.message();
  // A second row with mostly NULL columns, so a condition that wrongly matched everything would
  // show up as an extra row.
  AddItem("plain", 1);
  struct Case {
    std::string condition;
    Param value;
  } cases[] = {
      {"name = ?", hostile},
      {"qty = ?", 3},
      {"big = ?", int64_t{9007199254740993}},
      {"price = ?", 12.5},
      {"weight < ?", -0.1},
      {"weight < ?", std::numeric_limits<double>::infinity()},
      {"active = ?", false},
      {"created_on = ?", Timestamp{kMay1Micros, 0}},
      {"data = ?", Value(JsonText{R"({"a": 1})"})},
      {"note IS NOT DISTINCT FROM ?", std::nullopt},
      {"qty IN ?", Param(std::vector<Value>{int64_t{1}, int64_t{3}})},
      {"qty IN ?", Param(std::vector<Value>{})},
  };
  // Some cases tell the rows apart and others test the ends: qty IN (1, 3) selects both, the empty
  // list selects none, and weight below infinity still leaves out "plain", because its weight is
  // NULL.
  for (const Case& c : cases) {
    // Both forms come from this one query object, so a difference can come just from how the value
    // is sent. The order makes the row-by-row comparison meaningful.
    auto query = pool_->Model<Item>().Select("name").Where(c.condition, c.value).Order("name");
    auto literal = query.Rows();
    ASSERT_TRUE(literal.ok()) << c.condition << ": " << literal.message();
    for (int run = 0; run < 2; ++run) {
      auto prepared = pool_->RunAll({query.RowsStatement()});
      ASSERT_TRUE(prepared.ok()) << c.condition << ": " << prepared.message();
      // Fatal on purpose: the loop below indexes both lists by the same position.
      ASSERT_EQ(prepared->front().rows.size(), literal->size()) << c.condition;
      for (size_t i = 0; i < literal->size(); ++i) {
        EXPECT_EQ(prepared->front().rows[i]["name"], (*literal)[i]["name"]) << c.condition;
      }
    }
  }
  // One text, first with an int4 and then with an int8 value: two statements.
  for (int64_t limit : {int64_t{1}, std::numeric_limits<int64_t>::max()}) {
    auto page = pool_->RunAll({pool_->Model<Item>().Limit(limit).RowsStatement()});
    ASSERT_TRUE(page.ok()) << limit << ": " << page.message();
    // A limit of 1 keeps one of the two rows, and the largest int64 keeps both.
    EXPECT_EQ(page->front().rows.size(), limit == 1 ? 1u : 2u);
  }
}

// What the connection keeps prepared stays true to the session: a failed
// preparation, or one skipped after an earlier failure, leaves nothing
// behind; a rolled-back transaction does not take a prepared statement
// with it; a table that changes shape does not leave a statement that
// fails for good; past the limit of kept statements the least recently
// used are released and every shape still runs.
TEST_F(SqlTest, PreparedStatementsSurviveFailuresRollbacksAndTheLimit) {
  AddItem("apple", 3);
  // Puts n into the text of the select list, so each number gives a statement with its own text,
  // and the value in column n shows which statement really ran.
  auto shape = [&](int n) { return pool_->Model<Item>().Select("name, " + std::to_string(n) + " AS n").RowsStatement(); };
  const Statement bad("SELECT nothing FROM item");

  // The failing statement goes first so that shape(1) is skipped. Both are then run again: the
  // first must fail with the same message, and the second must succeed as if it had not been seen
  // before.
  auto failed = pool_->RunAll({bad, shape(1)});
  ASSERT_FALSE(failed.ok());
  auto again = pool_->RunAll({bad});
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.message(), failed.message());
  auto skipped_before = pool_->RunAll({shape(1)});
  EXPECT_TRUE(skipped_before.ok()) << skipped_before.message();

  Status rolled_back = pool_->Transaction([&](Tx& tx) -> Status {
    if (auto ran = tx.RunAll({shape(2)}); !ran) return ran.error();
    // The work itself went well; returning an error is what makes the transaction roll back.
    return Err("roll back");
  });
  EXPECT_EQ(rolled_back.message(), "roll back");
  auto after_rollback = pool_->RunAll({shape(2)});
  EXPECT_TRUE(after_rollback.ok()) << after_rollback.message();

  // A table that changes shape under a prepared statement fails it once,
  // with the server's text; the next run gets a connection that prepares anew.
  const Statement every_column = pool_->Model<Item>().RowsStatement();
  // This run prepares the statement while the table still has its old columns, which the altered
  // table then contradicts.
  ASSERT_TRUE(pool_->RunAll({every_column}).ok());
  ASSERT_TRUE(pool_->Exec("ALTER TABLE item ADD COLUMN extra text").ok());
  auto outdated = pool_->RunAll({every_column});
  ASSERT_FALSE(outdated.ok());
  EXPECT_NE(outdated.message().find("cached plan must not change result type"), std::string::npos)
      << outdated.message();
  auto reshaped = pool_->RunAll({every_column});
  ASSERT_TRUE(reshaped.ok()) << reshaped.message();
  // ADD COLUMN puts the new column last, so finding it there shows that the statement was prepared
  // against the new shape.
  EXPECT_EQ(reshaped->front().rows.at(0).columns.back(), "extra");

  // Prepared statements belong to a session, so the whole check runs in one transaction, which
  // keeps it on one connection.
  Status many = pool_->Transaction([&](Tx& tx) -> Status {
    // Five more than can be kept. After the first round the five oldest are gone, and in the
    // second round each statement runs just after it was released, so it must be prepared again.
    const int shapes = static_cast<int>(Connection::kPreparedLimit) + 5;
    for (int round = 0; round < 2; ++round) {
      for (int n = 0; n < shapes; ++n) {
        auto ran = tx.RunAll({shape(100 + n)});
        if (!ran) return ran.error();
        EXPECT_EQ(ran->front().rows.at(0)["n"], Value(int64_t{100 + n}));
      }
    }
    // The session holds no more than the limit: the least used were released.
    auto held = tx.Raw("SELECT count(*) AS n FROM pg_prepared_statements");
    if (!held) return held.error();
    // Exactly the limit, which shows that statements are released one by one as needed and not all
    // dropped when the limit is reached.
    EXPECT_EQ(held->at(0)["n"], Value(static_cast<int64_t>(Connection::kPreparedLimit)));
    return {};
  });
  EXPECT_TRUE(many.ok()) << many.message();
}

// Batches through a cursor: sizes, order, an early stop, and a failure of
// the statement reported rather than read as no rows.
TEST_F(SqlTest, EachBatchReadsTheRowsInOrderABatchAtATime) {
  // The numbers are padded to four digits so that text order equals number order; without it "item
  // 9" would sort after "item 25".
  ASSERT_TRUE(pool_->Exec("INSERT INTO item (name, qty) SELECT 'item ' || lpad(g::text, 4, '0'), g FROM generate_series(1, 25) g").ok());
  auto tx = pool_->Begin();
  ASSERT_TRUE(tx.ok()) << tx.message();
  // The callback has seen at least one batch when it compares, so 0 never matches and the read
  // runs to its end, while 2 stops it after the second batch.
  for (const size_t stop_after : {size_t{0}, size_t{2}}) {
    std::vector<size_t> sizes;
    std::vector<std::string> names;
    // Quantities 3 to 25 give 23 rows. In descending order the batches are 25 to 16, 15 to 6 and 5
    // to 3, so the last one is shorter.
    auto read = (*tx)->Model<Item>().Where("qty > ?", 2).Order("name DESC").EachBatch(10, [&](std::vector<Row>& batch) {
      sizes.push_back(batch.size());
      for (const Row& row : batch) names.push_back(Get<std::string>(row, "name").value_or(""));
      // Returning false ends the read. This counts as success, as the check after the call shows.
      return sizes.size() != stop_after;
    });
    ASSERT_TRUE(read.ok()) << read.message();
    const std::vector<size_t> expected = stop_after ? std::vector<size_t>{10, 10} : std::vector<size_t>{10, 10, 3};
    EXPECT_EQ(sizes, expected);
    EXPECT_EQ(names.front(), "item 0025");
    // Stopped after 20 rows, the last name is item 0006; read to the end, it is item 0003.
    EXPECT_EQ(names.back(), stop_after ? "item 0006" : "item 0003");
  }
  // Comes last because a failed statement aborts a PostgreSQL transaction, and nothing more could
  // be read in it.
  auto failed = (*tx)->Table("no_such_table").EachBatch(10, [](std::vector<Row>&) { return true; });
  EXPECT_FALSE(failed.ok());
}

// A pool's snapshot reads every statement as of the first one, whatever
// commits meanwhile, cursors included, and writes nothing; a transaction's
// runs on that transaction.
TEST_F(SqlTest, InSnapshotReadsOneSnapshotAndWritesNothing) {
  AddItem("before");
  Status read = pool_->InSnapshot([&](Executor& snapshot) -> Status {
    // This read fixes the snapshot, so it has to come before the insert below.
    EXPECT_EQ(Number(snapshot.Table("item").Count()), 1);
    // Goes through the pool, not through the snapshot, so it commits on another connection while
    // the snapshot is open.
    AddItem("meanwhile");
    EXPECT_EQ(Number(snapshot.Table("item").Count()), 1);
    std::vector<std::string> names;
    Status each = snapshot.Table("item").EachBatch(10, [&](std::vector<Row>& batch) {
      for (const Row& row : batch) names.push_back(Get<std::string>(row, "name").value_or(""));
      return true;
    });
    EXPECT_EQ(names, std::vector<std::string>{"before"});
    return each;
  });
  EXPECT_TRUE(read.ok()) << read.message();
  // Read outside the snapshot, the second row is there, so the steady count of 1 above was not
  // caused by a failed insert.
  EXPECT_EQ(Number(pool_->Table("item").Count()), 2);

  // The insert is refused by the server, and the work passes that error on as the result of
  // InSnapshot.
  Status written = pool_->InSnapshot([&](Executor& snapshot) -> Status {
    auto row = snapshot.Insert("item", {{"name", "written"}});
    if (!row) return row.error();
    return {};
  });
  EXPECT_NE(written.message().find("read-only transaction"), std::string::npos) << written.message();
  Status failed = pool_->InSnapshot([](Executor&) -> Status { return Err("work said no"); });
  EXPECT_EQ(failed.message(), "work said no");

  auto tx = pool_->Begin();
  ASSERT_TRUE(tx.ok()) << tx.message();
  ASSERT_TRUE((*tx)->Insert("item", {{"name", "uncommitted"}}).ok());
  Status inside = (*tx)->InSnapshot([&](Executor& on) -> Status {
    // The transaction passes itself to the work and does not open another one, so the work sees
    // its uncommitted row: before, meanwhile and uncommitted make 3.
    EXPECT_EQ(&on, tx->get());
    EXPECT_EQ(Number(on.Table("item").Count()), 3);
    return {};
  });
  EXPECT_TRUE(inside.ok()) << inside.message();
  // The nested call did not end the transaction, so it can still be rolled back here, which takes
  // the third row with it.
  EXPECT_TRUE((*tx)->Rollback().ok());
  EXPECT_EQ(Names(pool_->Table("item")), (std::vector<std::string>{"before", "meanwhile"}));
}

TEST_F(SqlTest, FirstOrdersByGivenOrderThenIdAndReportsNotFound) {
  // The ids are given by hand so that insertion order, id order and name order differ from one
  // another. The variables are named by order of insertion and not by id.
  auto a = pool_->Insert("item", {{"id", "b"}, {"name", "same"}});
  auto b = pool_->Insert("item", {{"id", "a"}, {"name", "same"}});
  auto c = pool_->Insert("item", {{"id", "c"}, {"name", "first"}});
  ASSERT_TRUE(a.ok() && b.ok() && c.ok());

  auto by_id = pool_->Table("item").Where("name = ?", "same").First<Item>();
  ASSERT_TRUE(by_id.ok()) << by_id.message();
  // With no order of its own, First takes the lowest id among the two matching rows, although "b"
  // was inserted before "a".
  EXPECT_EQ(by_id->id, "a");
  auto by_name = pool_->Table("item").Order("name").First<Item>();
  ASSERT_TRUE(by_name.ok());
  // The given order comes before the id: "first" sorts ahead of "same", so the row with the
  // highest id is returned.
  EXPECT_EQ(by_name->id, "c");

  tracer_->Clear();
  const unsigned line = __LINE__ + 1;
  auto missing = pool_->Table("item").Where("name = ?", "nope").First<Item>();
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.message(), "record not found");
  Traced t = tracer_->Last();
  // The flag lets a tracer tell a missing row from a real failure, although both carry an error
  // text.
  EXPECT_TRUE(t.not_found);
  EXPECT_EQ(t.error, "record not found");
  EXPECT_EQ(t.rows, 0);
  EXPECT_EQ(t.line, line);
  // First adds the order by id and the limit of 1 itself.
  EXPECT_EQ(t.sql, "SELECT \"item\".* FROM \"item\" WHERE name = 'nope' ORDER BY \"item\".id LIMIT 1");

  // Where First reports an error for no match, Find succeeds with an empty list.
  auto empty = pool_->Table("item").Where("name = ?", "nope").Find<Item>();
  ASSERT_TRUE(empty.ok());
  EXPECT_TRUE(empty->empty());
}

TEST_F(SqlTest, TracesFinalTextRowsAndDriverErrors) {
  AddItem("one", 1);
  AddItem("two", 1);
  tracer_->Clear();

  const unsigned update_line = __LINE__ + 1;
  auto updated = pool_->Exec("UPDATE item SET note = ? WHERE qty = ?", {R"(it's \ here)", 1});
  ASSERT_TRUE(updated.ok()) << updated.message();
  EXPECT_EQ(*updated, 2);
  Traced ok = tracer_->Last();
  // A text with a backslash is written as an E'' literal with the quote and the backslash doubled.
  // The literal brings its own leading space, hence two spaces after the equals sign.
  EXPECT_EQ(ok.sql, R"(UPDATE item SET note =  E'it''s \\ here' WHERE qty = 1)");
  EXPECT_EQ(ok.rows, 2);
  EXPECT_EQ(ok.error, "");
  EXPECT_EQ(ok.line, update_line);

  // Gives the line of the first insert; the failing one is two lines below, which the check
  // further down adds. Moving any of these lines breaks that sum.
  const unsigned insert_line = __LINE__ + 1;
  auto dup = pool_->Insert("item", {{"id", "k1"}, {"name", "x"}});
  ASSERT_TRUE(dup.ok());
  auto again = pool_->Insert("item", {{"id", "k1"}, {"name", "y"}});
  ASSERT_FALSE(again.ok());
  EXPECT_TRUE(again.message().starts_with("ERROR:  duplicate key value violates unique constraint \"item_pkey\""))
      << again.message();
  // The driver ends its messages with a line break, which is removed before the error is returned
  // and traced.
  EXPECT_FALSE(again.message().ends_with("\n"));
  Traced failed = tracer_->Last();
  EXPECT_EQ(failed.error, again.message());
  EXPECT_EQ(failed.rows, 0);
  EXPECT_FALSE(failed.not_found);
  EXPECT_EQ(failed.line, insert_line + 2);
  // An insert asks for the id back even when the caller supplied it and named no other columns.
  EXPECT_EQ(failed.sql, R"(INSERT INTO "item" ("id", "name") VALUES ('k1','y') RETURNING "id")");

  // An empty text reaches the server and gives a result status that is neither rows nor success,
  // so it is reported as an error.
  auto empty = pool_->Exec("");
  EXPECT_EQ(empty.message(), "sql: statement gave PGRES_EMPTY_QUERY");
  EXPECT_EQ(tracer_->Last().error, empty.message());
}

TEST_F(SqlTest, UpdateByIdAndDelete) {
  const std::string id = AddItem("old", 1, "n");
  AddItem("other", 5);
  // The empty optional sets qty to NULL; leaving the column out would have kept the old 1.
  auto updated = pool_->UpdateById("item", {{"name", "new"}, {"qty", std::optional<int64_t>()}, {"note", "m"}}, id);
  ASSERT_TRUE(updated.ok()) << updated.message();
  EXPECT_EQ(*updated, 1);
  auto item = pool_->Model<Item>().Where("id = ?", id).First<Item>();
  ASSERT_TRUE(item.ok());
  EXPECT_EQ(item->name, "new");
  EXPECT_EQ(item->qty, std::nullopt);
  EXPECT_EQ(item->note, "m");

  // Matching no row is a success with 0, not an error.
  auto none = pool_->Table("item").Where("name = ?", "ghost").Delete();
  ASSERT_TRUE(none.ok()) << none.message();
  EXPECT_EQ(*none, 0);
  // Without a condition the call would empty the table, so it is refused. The delete after it
  // still finds its row.
  auto all = pool_->Table("item").Delete();
  ASSERT_FALSE(all.ok());
  EXPECT_EQ(all.message(), "sql: delete from item without conditions refused");
  auto deleted = pool_->Table("item").Where("id = ?", id).Delete();
  ASSERT_TRUE(deleted.ok());
  EXPECT_EQ(*deleted, 1);
  EXPECT_EQ(pool_->Table("item").Count().value(), 1);
}

TEST_F(SqlTest, UpsertInsertsOrRestoresTheListedColumns) {
  auto inserted = pool_->Upsert("item", {{"id", "u1"}, {"name", "first"}, {"qty", 1}}, "id");
  ASSERT_TRUE(inserted.ok()) << inserted.message();
  EXPECT_EQ(*inserted, 1);
  // Changes one column that the next upsert does not list and clears one that it does, so the two
  // can be told apart afterwards.
  ASSERT_TRUE(pool_->UpdateById("item", {{"note", "kept"}, {"qty", std::optional<int64_t>()}}, "u1").ok());

  auto restored = pool_->Upsert("item", {{"id", "u1"}, {"name", "second"}, {"qty", 2}}, "id");
  ASSERT_TRUE(restored.ok()) << restored.message();
  // The affected count is 1 for an insert and for an update alike, so it does not tell the caller
  // which of them happened.
  EXPECT_EQ(*restored, 1);
  // The listed columns, the id among them, are overwritten from the values offered; note is not
  // named, so it stays.
  EXPECT_EQ(tracer_->Last().sql,
            "INSERT INTO \"item\" (\"id\", \"name\", \"qty\") VALUES ('u1','second',2) ON CONFLICT (\"id\") DO UPDATE "
            "SET \"id\" = EXCLUDED.\"id\", \"name\" = EXCLUDED.\"name\", \"qty\" = EXCLUDED.\"qty\"");
  auto item = pool_->Model<Item>().Where("id = ?", "u1").First<Item>();
  ASSERT_TRUE(item.ok());
  EXPECT_EQ(item->name, "second");
  EXPECT_EQ(item->qty, 2);
  EXPECT_EQ(item->note, "kept") << "a column the upsert does not list keeps its value";
  EXPECT_EQ(pool_->Table("item").Count().value(), 1);

  auto failed = pool_->Upsert("item", {{"id", "u2"}, {"name", std::nullopt}}, "id");
  EXPECT_FALSE(failed.ok());
  EXPECT_NE(failed.message().find("null value"), std::string::npos) << failed.message();
  // Without columns there is no statement to build, so the call answers with its own error.
  EXPECT_EQ(pool_->Upsert("item", {}, "id").message(), "sql: upsert of item without columns");
}

TEST_F(SqlTest, TransactionCommitsOrRollsBack) {
  Status committed = pool_->Transaction([&](Tx& tx) -> Status {
    auto row = tx.Insert("item", {{"name", "kept"}});
    if (!row) return row.error();
    // The count runs on the same transaction, so it sees the row before anything is committed.
    auto seen = tx.Table("item").Where("name = ?", "kept").Count();
    if (!seen) return seen.error();
    EXPECT_EQ(*seen, 1);
    return {};
  });
  EXPECT_TRUE(committed.ok()) << committed.message();

  Status returned = pool_->Transaction([&](Tx& tx) -> Status {
    if (auto row = tx.Insert("item", {{"name", "dropped"}}); !row) return row.error();
    // No statement failed here; the error returned by the work alone causes the rollback and comes
    // back unchanged.
    return Err("use case said no");
  });
  EXPECT_EQ(returned.message(), "use case said no");

  Status failed = pool_->Transaction([&](Tx& tx) -> Status {
    if (auto row = tx.Insert("item", {{"name", "dropped"}}); !row) return row.error();
    auto bad = tx.Insert("item", {{"name", std::nullopt}});
    if (!bad) return bad.error();
    return {};
  });
  EXPECT_TRUE(failed.message().starts_with("ERROR:  null value in column \"name\"")) << failed.message();

  // A failure swallowed inside the work still rolls back, and commit says so.
  Status swallowed = pool_->Transaction([&](Tx& tx) -> Status {
    (void)tx.Insert("item", {{"name", "dropped"}});
    (void)tx.Exec("SELECT no_such_column FROM item");
    // The work claims success, but the failed select has already aborted the transaction on the
    // server, so COMMIT ends in a rollback.
    return {};
  });
  EXPECT_EQ(swallowed.message(), "sql: commit unexpectedly resulted in rollback");

  {
    // The block ends without Commit or Rollback, so dropping the transaction object must roll it
    // back.
    auto tx = pool_->Begin();
    ASSERT_TRUE(tx.ok()) << tx.message();
    ASSERT_TRUE((*tx)->Insert("item", {{"name", "abandoned"}}).ok());
  }
  auto explicit_tx = pool_->Begin();
  ASSERT_TRUE(explicit_tx.ok());
  ASSERT_TRUE((*explicit_tx)->Insert("item", {{"name", "explicit"}}).ok());
  EXPECT_TRUE((*explicit_tx)->Commit().ok());
  // A finished transaction refuses further statements, even one that would have been valid.
  auto late = (*explicit_tx)->Exec("SELECT 1");
  EXPECT_EQ(late.message(), kTransactionDone);

  EXPECT_EQ(Names(pool_->Table("item")), (std::vector<std::string>{"explicit", "kept"}));

  std::vector<std::string> statements;
  for (const Traced& t : tracer_->Events()) {
    if (t.sql == "BEGIN" || t.sql == "COMMIT" || t.sql == "ROLLBACK") statements.push_back(t.sql);
  }
  // One pair for each of the six transactions in order. The fourth shows COMMIT, because that is
  // what was sent, although the server rolled it back; the fifth is the abandoned one.
  EXPECT_EQ(statements, (std::vector<std::string>{"BEGIN", "COMMIT", "BEGIN", "ROLLBACK", "BEGIN", "ROLLBACK", "BEGIN",
                                                  "COMMIT", "BEGIN", "ROLLBACK", "BEGIN", "COMMIT"}));
}

// The server ends the session of a transaction whose work fails: the caller
// still learns the work's failure, the ROLLBACK that could not be sent is
// traced, and later statements run on another session.
TEST_F(SqlTest, FailedRollbackAfterFailedWorkKeepsTheWorksFailure) {
  // Takes an Executor so that it can ask both a transaction and the pool which server process
  // serves it; an empty text means the question failed.
  auto session = [](Executor& on) -> std::string {
    auto rows = on.Raw("SELECT pg_backend_pid()::text AS pid");
    return rows && rows->size() == 1 ? Get<std::string>(rows->front(), "pid").value_or("") : "";
  };
  std::string ended;
  Status work = pool_->Transaction([&](Tx& tx) -> Status {
    ended = session(tx);
    // Ends the session from another connection. The second argument lets the server function wait
    // up to 10000 ms for the process to be gone, so the ROLLBACK that follows finds no session.
    support::Exec(db_, "SELECT pg_terminate_backend(" + ended + ", 10000)");
    return Err("use case said no");
  });
  ASSERT_FALSE(ended.empty());
  EXPECT_EQ(work.message(), "use case said no");
  // Must be read before the next statement, which would become the last event.
  const Traced rollback = tracer_->Last();
  EXPECT_EQ(rollback.sql, "ROLLBACK");
  EXPECT_FALSE(rollback.error.empty());

  const std::string next = session(*pool_);
  EXPECT_FALSE(next.empty());
  // A different process id shows that the dead connection was not handed out again.
  EXPECT_NE(next, ended);
}

TEST_F(SqlTest, ConcurrentUseOfOnePool) {
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  for (int t = 0; t < 12; ++t) {
    // The thread number is captured by value because the loop changes it; everything else is
    // captured by reference and lives until the threads are joined.
    threads.emplace_back([&, t] {
      for (int i = 0; i < 15; ++i) {
        if (!pool_->Insert("item", {{"name", "t" + std::to_string(t)}, {"qty", i}}).ok()) ++failures;
        if (!pool_->Table("item").Where("name = ?", "t" + std::to_string(t)).Count().ok()) ++failures;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures.load(), 0);
  // 12 threads with 15 inserts each give 180 rows, so a lost or doubled insert would show.
  EXPECT_EQ(pool_->Table("item").Count().value(), 12 * 15);
}

TEST_F(SqlTest, ClosedPoolRefusesStatements) {
  // Begun before the pool is closed, so that one connection is in use at that moment.
  auto tx = pool_->Begin();
  ASSERT_TRUE(tx.ok());
  pool_->Close();
  auto closed = pool_->Table("item").Count();
  ASSERT_FALSE(closed.ok());
  EXPECT_EQ(closed.message(), "sql: database is closed");
  // The refusal is traced like any other failed statement, although it was not sent to a server.
  EXPECT_EQ(tracer_->Last().error, "sql: database is closed");
  EXPECT_EQ(pool_->Transaction([](Tx&) { return Status(); }).message(), "sql: database is closed");
  // A transaction already under way finishes on its own connection.
  EXPECT_TRUE((*tx)->Exec("SELECT 1").ok());
  EXPECT_TRUE((*tx)->Commit().ok());
}

TEST_F(SqlTest, OpenReportsTheDriversMessage) {
  // Nothing is expected to listen on port 1, so the connection is refused at once and the timeout
  // does not matter.
  auto refused = Pool::Open("host=127.0.0.1 port=1 user=nobody dbname=nothing connect_timeout=5");
  ASSERT_FALSE(refused.ok());
  EXPECT_NE(refused.message().find("Connection refused"), std::string::npos) << refused.message();

  auto no_db = Pool::Open(support::ConnInfo("no_such_database_here"));
  ASSERT_FALSE(no_db.ok());
  EXPECT_NE(no_db.message().find("database \"no_such_database_here\" does not exist"), std::string::npos)
      << no_db.message();
}

// Connections of this test's database as the server counts them, once they
// reach `expected` (a closed connection's server process ends a moment
// later) or after two seconds.
int64_t ServerConnections(const std::string& db, int64_t expected) {
  // No count can be -1, so the loop always asks the server at least once.
  int64_t count = -1;
  for (int i = 0; i < 40 && count != expected; ++i) {
    // The first try does not wait. The 39 pauses of 50 ms after it make up the two seconds.
    if (i > 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // Connects to the "postgres" database so that the question does not count its own connection.
    count = std::stoll(
        support::Query("postgres", "SELECT count(*) FROM pg_stat_activity WHERE datname = '" + db + "'")[0][0]);
  }
  return count;
}

TEST_F(SqlTest, PoolHoldsAtMostItsCapsAndAFullPoolWaitsThenFails) {
  const PoolLimits limits{.max_open = 3, .max_idle = 1, .max_idle_time = std::chrono::seconds(60),
                          .wait = std::chrono::milliseconds(300)};
  auto opened = Pool::Open(support::ConnInfo(db_), nullptr, {}, limits);
  ASSERT_TRUE(opened) << opened.message();
  std::shared_ptr<Pool> pool = *opened;

  std::vector<std::unique_ptr<Tx>> held;
  // Each open transaction keeps its connection, so three of them use up max_open.
  for (int i = 0; i < 3; ++i) {
    auto tx = pool->Begin();
    ASSERT_TRUE(tx) << tx.message();
    held.push_back(std::move(*tx));
  }
  EXPECT_EQ(ServerConnections(db_, 3 + 1), 3 + 1) << "three in the capped pool, one of the fixture's pool";

  auto busy = pool->Table("item").Count();
  ASSERT_FALSE(busy);
  // The wait is given in whole seconds, so the 300 ms set above appear as 1s.
  EXPECT_EQ(busy.message(), "database busy: no connection free within 1s");
  EXPECT_EQ(busy.error().kind, ErrorKind::kUnavailable);

  // A waiting statement takes the connection given back within its wait.
  std::thread release([&] {
    // Well below the 300 ms wait, so the statement below is already waiting when the connection
    // comes back.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // Commit gives the connection back, not the destruction of the object: this transaction stays
    // in the list until later.
    EXPECT_TRUE(held.back()->Commit());
  });
  EXPECT_TRUE(pool->Table("item").Count()) << "served once a connection came back";
  // The thread uses the list of held transactions, so it must end before the list is cleared.
  release.join();

  // Given back beyond the idle cap, connections are closed.
  held.clear();
  // One idle connection is kept and one belongs to the fixture's pool.
  EXPECT_EQ(ServerConnections(db_, 1 + 1), 1 + 1);
  EXPECT_TRUE(pool->Table("item").Count());
}

// Statements waiting for a full pool are served in the order they came, and
// a connection that leaves the pool (its session ended) hands the next one
// its place to open a new connection.
TEST_F(SqlTest, WaitingStatementsAreServedInTheOrderTheyCame) {
  // With a single connection the waiters can be served just one after another, and the long wait
  // keeps the last of them from timing out.
  const PoolLimits limits{.max_open = 1, .max_idle = 1, .max_idle_time = std::chrono::seconds(60),
                          .wait = std::chrono::seconds(10)};
  auto opened = Pool::Open(support::ConnInfo(db_), nullptr, {}, limits);
  ASSERT_TRUE(opened) << opened.message();
  std::shared_ptr<Pool> pool = *opened;

  // The first round gives a working connection back; the second ends its session, so the waiters
  // depend on a new one being opened.
  for (const bool end_the_session : {false, true}) {
    SCOPED_TRACE(end_the_session ? "the held session ends" : "the held connection comes back");
    auto held = pool->Begin();
    ASSERT_TRUE(held) << held.message();
    std::mutex lock;
    std::vector<int> served;
    std::vector<std::thread> waiting;
    for (int n = 0; n < 4; ++n) {
      waiting.emplace_back([&, n] {
        EXPECT_TRUE(pool->Table("item").Count()) << "waiter " << n;
        std::lock_guard guard(lock);
        served.push_back(n);
      });
      // Long enough for the waiter to have queued before the next one comes.
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (end_the_session) {
      auto pid = (*held)->Raw("SELECT pg_backend_pid()::text AS pid");
      ASSERT_TRUE(pid && pid->size() == 1);
      support::Exec(db_, "SELECT pg_terminate_backend(" + Get<std::string>(pid->front(), "pid").value() + ", 10000)");
      // The commit cannot reach the ended session and fails, which is how this connection leaves
      // the pool.
      EXPECT_FALSE((*held)->Commit());
    } else {
      EXPECT_TRUE((*held)->Commit());
    }
    held->reset();
    // The waiters write to the list and the lock declared in this round, so they must finish
    // before the round ends.
    for (std::thread& waiter : waiting) waiter.join();
    EXPECT_EQ(served, (std::vector<int>{0, 1, 2, 3}));
  }
}

TEST_F(SqlTest, IdleConnectionsPastTheirTimeAreClosedAtTheNextUse) {
  const PoolLimits limits{.max_open = 4, .max_idle = 4, .max_idle_time = std::chrono::seconds(1),
                          .wait = std::chrono::seconds(5)};
  auto opened = Pool::Open(support::ConnInfo(db_), nullptr, {}, limits);
  ASSERT_TRUE(opened) << opened.message();
  std::shared_ptr<Pool> pool = *opened;
  {
    std::vector<std::unique_ptr<Tx>> held;
    // The transactions are held together so that four connections are opened; one at a time, they
    // could share one. They go back at the end of the block.
    for (int i = 0; i < 4; ++i) held.push_back(std::move(pool->Begin().value()));
  }
  EXPECT_EQ(ServerConnections(db_, 4 + 1), 4 + 1);
  // 1100 ms is just past the idle time of one second, so all four have expired by the next use.
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  EXPECT_TRUE(pool->Table("item").Count());
  EXPECT_EQ(ServerConnections(db_, 1 + 1), 1 + 1) << "the expired ones closed, one opened for the statement";
}

}  // namespace
}  // namespace sql
