// Listings against the test PostgreSQL server, in the province configuration:
// 25 provinces, 10 of them belonging to one merchant and 15 shared.
#include "pkg/datatable/datatable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <set>
#include <tuple>

#include "pkg/sql/pool.h"
#include "pkg/sql/tracer.h"
#include "tests/support/test_env.h"

namespace datatable {
namespace {

const std::string kMerchant = "MERCHANT0000000000000000M1";
// Owns no province, so a listing restricted to it sees just the 15 shared ones.
const std::string kOtherMerchant = "MERCHANT0000000000000000M2";

// A province to insert; of_merchant false is stored as a NULL merchant_id, which makes the
// province shared.
struct Seed {
  const char* name;
  bool of_merchant;
};
// Inserted in this order, so that id order differs from name order.
const Seed kProvinces[] = {
    {"Papua", true},
    {"Aceh", false},
    {"Jawa Timur", true},
    {"Lampung", false},
    {"Sulawesi Selatan", false},
    {"Bali", true},
    {"Kalimantan Utara", false},
    {"Gorontalo", false},
    {"Riau", true},
    {"Jawa Tengah", false},
    {"Maluku Utara", false},
    {"Banten", false},
    {"Kalimantan Barat", true},
    {"Sumatera Utara", true},
    {"Jambi", false},
    {"Papua Barat", false},
    {"Bengkulu", false},
    {"Jawa Barat", true},
    {"Kalimantan Timur", true},
    {"Sulawesi Tengah", false},
    {"Maluku", true},
    {"Jakarta", false},
    {"Kalimantan Selatan", false},
    {"Sulawesi Barat", true},
    {"Kalimantan Tengah", false},
};
constexpr int64_t kTotal = std::size(kProvinces);
// Counted by hand, unlike kTotal: it must equal the number of true entries in kProvinces.
constexpr int64_t kOfMerchant = 10;

// Pads the index to 18 digits so that ids compare as text in index order: 2 sorts before 10. The
// index may have at most 18 digits, or the count of zeros would wrap round.
std::string ProvinceId(size_t index) {
  std::string digits = std::to_string(index);
  return "PROVINCE" + std::string(18 - digits.size(), '0') + digits;
}

// The order the tests expect from the server for a sort by name ascending; std::sort compares
// bytes, so a new name must sort alike in both.
std::vector<std::string> SortedNames() {
  std::vector<std::string> names;
  for (const Seed& p : kProvinces) names.push_back(p.name);
  std::sort(names.begin(), names.end());
  return names;
}

// The static keeps the returned reference valid for the whole run, which List relies on for its
// default argument.
const std::vector<DataTableColDef>& ProvinceColumns() {
  static const std::vector<DataTableColDef> columns = {
      {"province.name", "name", {}}, {"merchant.id", "merchant_id", {}}, {"province.id", "id", {}}};
  return columns;
}

// Columns of a listing request: each alias with its searchable and orderable flags.
std::string Columns(std::initializer_list<std::tuple<const char*, bool, bool>> columns) {
  json::Map list = json::Map::array();
  for (const auto& [data, searchable, orderable] : columns) {
    list.push_back({{"data", data}, {"searchable", searchable}, {"orderable", orderable}});
  }
  return list.dump();
}

const std::string kAllColumns = Columns({{"name", true, true}, {"merchant_id", true, true}, {"id", true, true}});
// A fragment for the inside of a request body. It has an effect only beside a "columns" list that
// marks name as orderable.
const std::string kByName = R"("order":[{"column":"name","dir":"asc"}])";

// The names in page order; the listing must have a "name" alias that holds text in each row.
std::vector<std::string> Names(const DataTableResponse& page) {
  std::vector<std::string> names;
  for (const json::Map& row : page.Data) names.push_back(row.at("name").get<std::string>());
  return names;
}

// One seeded database and one pool serve the whole suite, so a test that adds provinces or tables
// has to remove them again. Merchant columns other than the id may change, since the province
// listings read nothing else of a merchant.
class DatatableTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Without servers pool_ stays null, which TearDownTestSuite allows for.
    if (!support::HaveServers()) return;
    db_ = support::FreshDatabase("datatable");
    std::string seed = "INSERT INTO merchant (id, name) VALUES ('" + kMerchant + "', 'Kargo Cepat'), ('" +
                       kOtherMerchant + "', 'Logistik Nusantara');";
    for (size_t i = 0; i < std::size(kProvinces); ++i) {
      // The id is built from the index, so later tests can find the id of kProvinces[i] with
      // ProvinceId(i). NULL is written without quotes: as quoted text it would be an ordinary
      // value and the row would not be shared.
      seed += "INSERT INTO province (id, name, merchant_id) VALUES ('" + ProvinceId(i) + "', '" + kProvinces[i].name +
              "', " + (kProvinces[i].of_merchant ? "'" + kMerchant + "'" : "NULL") + ");";
    }
    support::Exec(db_, seed);
    auto pool = sql::Pool::Open(support::ConnInfo(db_));
    ASSERT_TRUE(pool.ok()) << pool.message();
    pool_ = *pool;
  }
  static void TearDownTestSuite() {
    if (pool_) pool_->Close();
    pool_.reset();
  }
  void SetUp() override { REQUIRE_TEST_SERVERS(); }

  // The LEFT JOIN keeps shared provinces, with a NULL merchant.id; an inner join would leave 10 of
  // the 25 rows.
  static sql::Query Provinces() {
    return pool_->Table("province").Joins("LEFT JOIN merchant ON province.merchant_id=merchant.id");
  }
  // A body that does not bind is recorded as a failure and gives an empty request, so the caller
  // can go on without reading a value that is not there.
  static DataTableRequest Request(const std::string& body) {
    Result<DataTableRequest> req = BindRequest(body);
    EXPECT_TRUE(req.ok()) << body << ": " << req.message();
    return req.ok() ? *req : DataTableRequest{};
  }
  // Runs a whole listing with the response itself as the sink. The default base is built anew at
  // each call, when pool_ is already open. A failed listing is recorded but its page is still
  // returned, so the caller's own checks run as well.
  static DataTableResponse List(const std::string& body, sql::Query base = Provinces(),
                                const std::vector<DataTableColDef>& columns = ProvinceColumns()) {
    DataTableResponse page;
    Status listed = NewDatatable(std::move(base), Request(body))->Render(columns, page);
    EXPECT_TRUE(listed.ok()) << body << ": " << listed.message();
    return page;
  }

  static inline std::string db_;
  static inline std::shared_ptr<sql::Pool> pool_;
};

TEST_F(DatatableTest, PagesCountFromOneAndNegativeLengthMeansEverything) {
  const std::vector<std::string> sorted = SortedNames();
  // The rows skipped are (start - 1) * length, held between 0 and the largest int64. Start 3 with
  // length 10 skips 20 and leaves 5; start -1 gives -20 and so skips none; start 3 with length -1
  // gives -2 and still shows all 25. The largest start and length give a product capped far beyond
  // the last row, the smallest start a negative one. A missing length reads as 0 and yields no
  // rows.
  const struct {
    const char* paging;
    // The expected page is the slice of the sorted names that starts at first and holds count
    // names.
    size_t first;
    size_t count;
  } cases[] = {
      {R"("start":0,"length":10)", 0, 10},
      {R"("start":1,"length":10)", 0, 10},
      {R"("length":10)", 0, 10},
      {R"("start":2,"length":10)", 10, 10},
      {R"("start":3,"length":10)", 20, 5},
      {R"("start":4,"length":10)", 0, 0},
      {R"("start":-1,"length":10)", 0, 10},
      {R"("start":0,"length":0)", 0, 0},
      {R"("start":2)", 0, 0},
      {R"("start":0,"length":-1)", 0, 25},
      {R"("start":3,"length":-1)", 0, 25},
      {R"("start":9223372036854775807,"length":9223372036854775807)", 0, 0},
      {R"("start":-9223372036854775808,"length":9223372036854775807)", 0, 25},
  };
  for (const auto& c : cases) {
    DataTableResponse page =
        List(std::string(R"({"draw":1,)") + c.paging + "," + kByName + ",\"columns\":" + kAllColumns + "}");
    // Both counts ignore paging, so they stay 25 even where the page is empty.
    EXPECT_EQ(page.RecordsTotal, kTotal) << c.paging;
    EXPECT_EQ(page.RecordsFiltered, kTotal) << c.paging;
    const std::vector<std::string> expected(sorted.begin() + c.first, sorted.begin() + c.first + c.count);
    EXPECT_EQ(Names(page), expected) << c.paging;
  }
}

TEST_F(DatatableTest, SearchMatchesSearchableConfiguredColumnsIgnoringCase) {
  // A column takes part if the request marks it searchable and names it by alias: "province.name"
  // is the SQL field, so it adds no condition and all rows remain. The client's % and _ work as
  // ILIKE wildcards. "%" matches any text but not NULL, hence 10 rows by merchant_id and 25 once
  // name joins the OR group; "Jawa_" needs one character after "Jawa" and finds three provinces.
  // "BAR" finds the four names with "Barat".
  const struct {
    const char* search;
    std::string columns;
    int64_t filtered;
  } cases[] = {
      {"bar", Columns({{"name", false, true}, {"merchant_id", false, true}}), kTotal},
      {"bar", Columns({{"province.name", true, true}}), kTotal},
      {"bar", "[]", kTotal},
      {"", kAllColumns, kTotal},
      {"BAR", kAllColumns, 4},
      {"bAlI", Columns({{"name", true, false}}), 1},
      {"%", Columns({{"merchant_id", true, false}}), kOfMerchant},
      {"%", Columns({{"merchant_id", true, false}, {"name", true, false}}), kTotal},
      {"000M1", Columns({{"merchant_id", true, false}}), kOfMerchant},
      {"Jawa_", Columns({{"name", true, false}}), 3},
      {"Nowhere", kAllColumns, 0},
  };
  for (const auto& c : cases) {
    DataTableResponse page = List(std::string(R"({"draw":1,"length":-1,"search":{"value":")") + c.search +
                                  R"("},"columns":)" + c.columns + "}");
    EXPECT_EQ(page.RecordsTotal, kTotal) << c.search << " " << c.columns;
    EXPECT_EQ(page.RecordsFiltered, c.filtered) << c.search << " " << c.columns;
    // With length -1 the page has no limit, so its row count must equal the filtered count; a
    // difference would mean that the two statements were built with different conditions.
    EXPECT_EQ(static_cast<int64_t>(page.Data.size()), c.filtered) << c.search << " " << c.columns;
  }
}

TEST_F(DatatableTest, SortsByOrderableConfiguredColumnsOnly) {
  std::vector<std::string> ascending = SortedNames();
  std::vector<std::string> descending(ascending.rbegin(), ascending.rend());
  // The expected order for merchant ascending, then name descending. PostgreSQL puts NULL last in
  // an ascending sort, so the merchant's rows come before the shared ones.
  std::vector<std::string> merchant_first;
  for (bool of_merchant : {true, false}) {
    for (const std::string& name : descending) {
      // The names come from kProvinces, so the search succeeds and the result can be dereferenced.
      const Seed* seed =
          std::find_if(std::begin(kProvinces), std::end(kProvinces), [&](const Seed& p) { return p.name == name; });
      if (seed->of_merchant == of_merchant) merchant_first.push_back(name);
    }
  }
  // Lists id without allowing a sort by it: a sort entry for id is then dropped and the next
  // entry, name, decides.
  const std::string name_only = Columns({{"name", true, true}, {"id", false, false}});
  // Directions are compared in upper case, so "DeSc" sorts descending, while "down" and the empty
  // text fall back to ASC. Marking "province.id" orderable does not help, because it is no
  // configured alias.
  const struct {
    const char* order;
    std::string columns;
    std::vector<std::string> names;
  } cases[] = {
      {R"([{"column":"name","dir":"desc"}])", name_only, descending},
      {R"([{"column":"name","dir":"DeSc"}])", name_only, descending},
      {R"([{"column":"name","dir":"down"}])", name_only, ascending},
      {R"([{"column":"name","dir":""}])", name_only, ascending},
      {R"([{"column":"id","dir":"desc"},{"column":"name","dir":"asc"}])", name_only, ascending},
      {R"([{"column":"province.id","dir":"desc"},{"column":"name","dir":"asc"}])",
       Columns({{"province.id", true, true}, {"name", true, true}}), ascending},
      {R"([{"column":"merchant_id","dir":"asc"},{"column":"name","dir":"desc"}])", kAllColumns, merchant_first},
  };
  for (const auto& c : cases) {
    DataTableResponse page =
        List(std::string(R"({"draw":1,"length":-1,"order":)") + c.order + R"(,"columns":)" + c.columns + "}");
    EXPECT_EQ(Names(page), c.names) << c.order;
  }
}

// Keeps the text of the last page statement (the one that sorts) run
// through its pool.
class LastStatement : public sql::Tracer {
 public:
  // Statements without a sort leave the kept text alone, so it is still there after later ones
  // have run. The text is copied because the event holds just a view of it, and the lock keeps
  // this write apart from a read in Text.
  void Trace(const sql::TraceEvent& event) override {
    if (event.sql.find("ORDER BY") == std::string_view::npos) return;
    std::lock_guard guard(lock_);
    sql_ = std::string(event.sql);
  }
  std::string Text() {
    std::lock_guard guard(lock_);
    return sql_;
  }

 private:
  std::mutex lock_;
  std::string sql_;
};

// Counts matches that do not overlap, since the search resumes behind the last one. The part must
// not be empty, or the loop would find the same place without end.
size_t Occurrences(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
  return count;
}

// A request naming one column thousands of times, in its columns and its sort
// entries, costs one search alternative and one sort item per configured
// column; the first entry of a column decides its place and direction.
TEST_F(DatatableTest, RepeatedColumnsAndSortEntriesCostOneItemPerConfiguredColumn) {
  // The suite's pool has no tracer, so this test opens its own on the same database and builds the
  // same base query over it.
  auto traced = std::make_shared<LastStatement>();
  auto pool = sql::Pool::Open(support::ConnInfo(db_), traced);
  ASSERT_TRUE(pool.ok()) << pool.message();
  const auto provinces = [&] {
    return (*pool)->Table("province").Joins("LEFT JOIN merchant ON province.merchant_id=merchant.id");
  };

  json::Map columns = json::Map::array();
  json::Map order = json::Map::array();
  // The columns alternate between name and merchant_id, 1000 times each. Entry 0 sorts merchant_id
  // desc and entry 1 sorts name asc; these two are the first of their columns and decide. Entry 2,
  // name desc, already comes too late.
  for (int i = 0; i < 2000; ++i) {
    columns.push_back({{"data", i % 2 ? "merchant_id" : "name"}, {"searchable", true}, {"orderable", true}});
    order.push_back({{"column", i % 3 ? "name" : "merchant_id"}, {"dir", i % 2 ? "asc" : "desc"}});
  }
  // Sorted by merchant descending (shared rows, NULL, come first), then by name ascending.
  const std::string body = R"({"draw":1,"length":-1,"search":{"value":"a"},"columns":)" + columns.dump() +
                           R"(,"order":)" + order.dump() + "}";
  DataTableResponse page = List(body, provinces());
  const std::string sql = traced->Text();
  // A condition or sort item per request entry would make the text many times longer than this
  // bound.
  EXPECT_LT(sql.size(), 1000u) << sql.substr(0, 2000);
  EXPECT_EQ(Occurrences(sql, "ILIKE"), 2u) << sql;
  // Pins the order of the two items as well as their directions, down to the comma without a
  // space.
  EXPECT_NE(sql.find("ORDER BY merchant.id DESC,province.name ASC"), std::string::npos) << sql;
  // One of each word also shows that the id closing the sort is written without a direction.
  EXPECT_EQ(Occurrences(sql, " ASC"), 1u) << sql;
  EXPECT_EQ(Occurrences(sql, " DESC"), 1u) << sql;

  // The same wishes stated once, which must give the same count and rows as the 2000 repeats.
  const std::string once = R"({"draw":1,"length":-1,"search":{"value":"a"},"columns":)" +
                           Columns({{"name", true, true}, {"merchant_id", true, true}}) +
                           R"(,"order":[{"column":"merchant_id","dir":"desc"},{"column":"name","dir":"asc"}]})";
  DataTableResponse expected = List(once, provinces());
  EXPECT_EQ(page.RecordsFiltered, expected.RecordsFiltered);
  EXPECT_EQ(Names(page), Names(expected));
  // PostgreSQL counts NULL as larger than any value, so merchant descending puts the shared rows
  // first. Of those, Bengkulu alone has no "a" in its name and drops out, which leaves 14 shared
  // and 10 merchant rows.
  std::vector<std::string> shared_then_merchant;
  for (bool of_merchant : {false, true}) {
    for (const std::string& name : SortedNames()) {
      const Seed* seed =
          std::find_if(std::begin(kProvinces), std::end(kProvinces), [&](const Seed& p) { return p.name == name; });
      // The merchant's id holds an "A", so all of its rows match the search.
      const bool matches = of_merchant || name.find_first_of("aA") != std::string::npos;
      if (seed->of_merchant == of_merchant && matches) shared_then_merchant.push_back(name);
    }
  }
  EXPECT_EQ(Names(page), shared_then_merchant);
  (*pool)->Close();
}

TEST_F(DatatableTest, AdditionalFiltersMatchConfiguredAliasesExactly) {
  // Keys are matched against aliases, so "province.name" and "province.merchant_id" are ignored
  // and all rows remain. Values must be equal in full and in case: "bali" and "Bal" find nothing.
  // A comparison with NULL by = is not true for any row, so a null filter finds none rather than
  // the 15 shared ones. Several keys must hold together: Aceh is shared, so adding the merchant
  // leaves no row.
  const struct {
    std::string filter;
    int64_t filtered;
  } cases[] = {
      {R"({"merchant_id":")" + kMerchant + R"("})", kOfMerchant},
      {R"({"province.name":"Bali"})", kTotal},
      {R"({"province.merchant_id":")" + kMerchant + R"("})", kTotal},
      {R"({"name":"Bali"})", 1},
      {R"({"name":"bali"})", 0},
      {R"({"name":"Bal"})", 0},
      {R"({"merchant_id":null})", 0},
      {R"({"name":"Bali","merchant_id":")" + kMerchant + R"("})", 1},
      {R"({"name":"Aceh","merchant_id":")" + kMerchant + R"("})", 0},
  };
  for (const auto& c : cases) {
    DataTableResponse page = List(R"({"draw":1,"length":-1,"additional_filter":)" + c.filter + "}");
    EXPECT_EQ(page.RecordsTotal, kTotal) << c.filter;
    EXPECT_EQ(page.RecordsFiltered, c.filtered) << c.filter;
    EXPECT_EQ(static_cast<int64_t>(page.Data.size()), c.filtered) << c.filter;
  }
  // A search and a filter narrow each other: "barat" alone finds four rows, and the merchant
  // filter takes one away.
  DataTableResponse searched = List(R"({"draw":1,"length":-1,"search":{"value":"barat"},"columns":)" + kAllColumns +
                                    R"(,"additional_filter":{"merchant_id":")" + kMerchant + R"("}})");
  EXPECT_EQ(searched.RecordsFiltered, 3);  // Jawa, Kalimantan and Sulawesi Barat; Papua Barat is shared
}

TEST_F(DatatableTest, RowsCarryExactlyTheAliasesAndDrawIsAlwaysOne) {
  // The empty column list switches off search and sorting but does not choose the keys of a row;
  // those come from the configuration. The draw of 7 is sent to show that it is not echoed.
  DataTableResponse page = List(R"({"draw":7,"length":-1,"columns":[]})");
  EXPECT_EQ(page.Draw, 1);
  std::string text;
  ASSERT_TRUE(page.AppendJSON(text).ok());
  EXPECT_TRUE(text.starts_with(R"({"draw":1,)")) << text;
  ASSERT_EQ(page.Data.size(), std::size(kProvinces));
  // The rows arrive in no order requested here, so each is tied to its seed through its name,
  // which must be unique in kProvinces.
  std::map<std::string, size_t> index_by_name;
  for (size_t i = 0; i < std::size(kProvinces); ++i) index_by_name[kProvinces[i].name] = i;
  for (const json::Map& row : page.Data) {
    std::set<std::string> keys;
    for (const auto& [key, value] : row.items()) keys.insert(key);
    EXPECT_EQ(keys, (std::set<std::string>{"id", "merchant_id", "name"})) << row.dump();
    const size_t i = index_by_name.at(row.at("name").get<std::string>());
    EXPECT_EQ(row.at("id"), ProvinceId(i));
    // A shared province still has the merchant_id key, with a JSON null as its value.
    EXPECT_EQ(row.at("merchant_id"), kProvinces[i].of_merchant ? json::Map(kMerchant) : json::Map(nullptr));
  }
}

TEST_F(DatatableTest, RestrictedBaseQueryBoundsCountsAndSearch) {
  // The merchant itself sees 10 + 15 rows and four matches; the other merchant sees the 15 shared
  // rows and, of the four, just Papua Barat.
  const struct {
    std::string merchant;
    int64_t total;
    int64_t filtered;
  } cases[] = {{kMerchant, kTotal, 4}, {kOtherMerchant, kTotal - kOfMerchant, 1}};
  for (const auto& c : cases) {
    // The restriction contains an OR, so it must stay one group when the search is added with AND.
    // Without brackets the NULL side would let all 15 shared rows past the search.
    sql::Query base = Provinces().Where("province.merchant_id IS NULL OR province.merchant_id=?", c.merchant);
    DataTableResponse page =
        List(R"({"draw":1,"length":-1,"search":{"value":"barat"},"columns":)" + kAllColumns + "}", base);
    EXPECT_EQ(page.RecordsTotal, c.total) << c.merchant;
    EXPECT_EQ(page.RecordsFiltered, c.filtered) << c.merchant;
    EXPECT_EQ(static_cast<int64_t>(page.Data.size()), c.filtered) << c.merchant;
  }
}

TEST_F(DatatableTest, ClientTextNeverBecomesSql) {
  // Sent as a bound value this is plain text that equals or occurs in no name, so the filtered
  // count is 0. The same goes for the third body: read as SQL, its condition would hold for each
  // row and give 25.
  const std::string hostile = "'; DROP TABLE province; --";
  const std::string bodies[] = {
      R"({"draw":1,"length":-1,"search":{"value":")" + hostile + R"("},"columns":)" + kAllColumns + "}",
      R"({"draw":1,"length":-1,"additional_filter":{"name":")" + hostile + R"("}})",
      R"({"draw":1,"length":-1,"additional_filter":{"name":"x' OR '1'='1"}})",
  };
  for (const std::string& body : bodies) {
    DataTableResponse page = List(body);
    EXPECT_EQ(page.RecordsTotal, kTotal) << body;
    EXPECT_EQ(page.RecordsFiltered, 0) << body;
    EXPECT_TRUE(page.Data.empty()) << body;
  }
  // The direction is not one of the allowed ones and becomes ASC; the filter key is no alias and
  // adds no condition. What remains is the plain list of all names in ascending order.
  DataTableResponse ordered =
      List(R"({"draw":1,"length":-1,"order":[{"column":"name","dir":"DESC; DROP TABLE province; --"}],)"
           R"("columns":)" +
           kAllColumns + R"(,"additional_filter":{"name; DROP TABLE province; --":1}})");
  EXPECT_EQ(Names(ordered), SortedNames());
  // A last listing shows that the table and its 25 rows are still there.
  EXPECT_EQ(List(R"({"draw":1})").RecordsTotal, kTotal);
}

TEST_F(DatatableTest, DatabaseFailureOfAnyStatementIsReportedWithTheDriversText) {
  // Each case breaks one statement and leaves those before it intact. The join to a missing table
  // already fails in the total count. The number 5 compared with the text id fails first in the
  // filtered count, as the total has no filter. The unknown column stands in the select list,
  // which the counts do not use.
  struct Case {
    const char* statement;
    sql::Query base;
    std::string members;  // of the request body, beside draw and length
    std::vector<DataTableColDef> columns;
    const char* driver_text;
  };
  const Case cases[] = {
      {"total count", Provinces().Joins("LEFT JOIN no_such_table ON province.id=no_such_table.id"),
       R"("columns":)" + kAllColumns, ProvinceColumns(), "no_such_table"},
      {"filtered count", Provinces(), R"("additional_filter":{"id":5})", ProvinceColumns(), "operator does not exist"},
      {"page", Provinces(), R"("columns":)" + kAllColumns, {{"province.no_such_column", "name", {}}}, "no_such_column"},
  };
  for (const Case& c : cases) {
    // Length 10 sends counts and page in one round trip, while -1 runs them one after the other on
    // a snapshot; the error has to come through on both paths.
    for (const std::string length : {"10", "-1"}) {
      DataTableResponse page;
      const std::string body = R"({"draw":1,"length":)" + length + "," + c.members + "}";
      Status listing = NewDatatable(c.base, Request(body))->Render(c.columns, page);
      ASSERT_FALSE(listing.ok()) << c.statement << ", length " << length;
      EXPECT_NE(listing.message().find(c.driver_text), std::string::npos) << c.statement << ": " << listing.message();
      // On the long path the sink has already received the counts when the page statement fails,
      // so the check is on the rows alone.
      EXPECT_TRUE(page.Data.empty()) << c.statement << ", length " << length;
    }
  }
}

// A total statement of the caller's stands for the base query's count in
// short and long pages alike; a search or a filter is still counted, and a
// failing total statement fails the listing with the driver's text.
TEST_F(DatatableTest, AGivenTotalStatementIsTheTotalAndFilteredRowsAreStillCounted) {
  // The given total of 1000 differs from the real 25 so that its origin shows in the result.
  // Without a search or filter there is no second count, and the filtered count repeats the 1000
  // although the page finds 25 rows.
  const struct {
    // A plain literal, so the merchant id inside it is written out and must stay equal to
    // kMerchant.
    const char* members;
    int64_t filtered;
    int64_t rows;  // that the page's query finds
  } cases[] = {
      {R"("columns":[{"data":"name","searchable":true}])", 1000, kTotal},
      {R"("search":{"value":"bAlI"},"columns":[{"data":"name","searchable":true}])", 1, 1},
      {R"("additional_filter":{"merchant_id":"MERCHANT0000000000000000M1"})", kOfMerchant, kOfMerchant},
  };
  for (const auto& c : cases) {
    for (const std::string length : {"10", "-1"}) {
      DataTableResponse page;
      Status listed = NewDatatable(Provinces(), Request(R"({"draw":1,"length":)" + length + "," + c.members + "}"),
                                   sql::Statement("SELECT 1000::bigint AS count"))
                          ->Render(ProvinceColumns(), page);
      ASSERT_TRUE(listed.ok()) << c.members << ": " << listed.message();
      EXPECT_EQ(page.RecordsTotal, 1000) << c.members << ", length " << length;
      EXPECT_EQ(page.RecordsFiltered, c.filtered) << c.members << ", length " << length;
      // Length 10 cuts the page to ten rows; a smaller result, such as the single match for
      // "bAlI", is shown whole.
      EXPECT_EQ(static_cast<int64_t>(page.Data.size()), length == "10" ? std::min<int64_t>(c.rows, 10) : c.rows)
          << c.members << ", length " << length;
    }
  }
  DataTableResponse page;
  // The base query would count without trouble, so an error naming no_such_count proves that the
  // given statement ran in its place.
  Status failed = NewDatatable(Provinces(), Request(R"({"draw":1,"length":10})"),
                               sql::Statement("SELECT count(*) AS count FROM no_such_count"))
                      ->Render(ProvinceColumns(), page);
  ASSERT_FALSE(failed.ok());
  EXPECT_NE(failed.message().find("no_such_count"), std::string::npos) << failed.message();
}

// A sink that commits a new province (on a connection of its own) as soon
// as it has the counts.
struct WriterAfterCounts : DataTableResponse {
  explicit WriterAfterCounts(std::string db) : db(std::move(db)) {}
  bool Counts(int64_t total, int64_t filtered) override {
    // Commits before the rows are taken. In a short page their results are already in memory; in a
    // long page the cursor is read afterwards, so the snapshot alone keeps this row out.
    support::Exec(db, "INSERT INTO province (id, name) VALUES ('PROVINCE00000000000000LATE', 'Zamrud')");
    return DataTableResponse::Counts(total, filtered);
  }
  std::string db;
};

// The rows of a page are those its counts counted, even when a row is added
// between the counts and the reading of a long page's cursor.
TEST_F(DatatableTest, RowsAgreeWithTheCountsUnderAConcurrentWrite) {
  // A limit of 100 leaves room for a 26th row, so the limit cannot hide a late one; "Zamrud" would
  // show up at the end of the names.
  for (const std::string length : {"100", "-1"}) {
    WriterAfterCounts page(db_);
    Status listed = NewDatatable(Provinces(), Request(R"({"draw":1,"length":)" + length + "," + kByName +
                                                      ",\"columns\":" + kAllColumns + "}"))
                        ->Render(ProvinceColumns(), page);
    // Removed ahead of the checks, because a failing ASSERT leaves the test at once and the extra
    // row would upset the counts of other tests.
    support::Exec(db_, "DELETE FROM province WHERE id = 'PROVINCE00000000000000LATE'");
    ASSERT_TRUE(listed.ok()) << listed.message();
    EXPECT_EQ(page.RecordsTotal, kTotal) << length;
    EXPECT_EQ(Names(page), SortedNames()) << length;
  }
}

// Keeps the rows it is given up to a number, then stops the listing.
struct TakeFirst : DataTableResponse {
  explicit TakeFirst(size_t wanted) : wanted(wanted) {}
  bool Row(json::Map&& row) override {
    DataTableResponse::Row(std::move(row));
    // Answers false on the row that fills the quota, after storing it, so exactly wanted rows are
    // kept. A quota of 0 would still store one row.
    return Data.size() < wanted;
  }
  size_t wanted;
};

// A long page goes through several batches and holds the rows that the short
// pages over it hold, in their order; a sink that stops ends either read.
TEST_F(DatatableTest, LongPagesHoldTheRowsOfTheShortPagesOverThem) {
  // 2500 rows make three batches of 1000, 1000 and 500. Labels come from g % 7, so some 357 rows
  // share each label and their order depends on the id that ends the sort.
  constexpr int64_t kRows = 2 * kLongPageRows + 500;
  support::Exec(db_, "CREATE TABLE numbered AS SELECT g AS id, 'row ' || (g % 7) AS label FROM generate_series(1, " +
                         std::to_string(kRows) + ") g");
  const std::vector<DataTableColDef> columns = {{"numbered.label", "label", {}}, {"numbered.id", "id", {}}};
  const std::string sorted =
      R"("order":[{"column":"label","dir":"desc"}],"columns":[{"data":"label","orderable":true}])";
  // Takes the response by reference, unlike List, so that a TakeFirst keeps its own Row method
  // during the listing.
  const auto list = [&](const std::string& paging, DataTableResponse& page) {
    Status listed = NewDatatable(pool_->Table("numbered"), Request("{\"draw\":1," + paging + "," + sorted + "}"))
                        ->Render(columns, page);
    EXPECT_TRUE(listed.ok()) << paging << ": " << listed.message();
  };

  DataTableResponse pages;
  // Three pages of exactly kLongPageRows, the largest length that still counts as short; the third
  // holds the remaining 500.
  for (int start = 1; start <= 3; ++start) {
    DataTableResponse page;
    list(R"("start":)" + std::to_string(start) + R"(,"length":)" + std::to_string(kLongPageRows), page);
    pages.Data.insert(pages.Data.end(), page.Data.begin(), page.Data.end());
  }
  ASSERT_EQ(static_cast<int64_t>(pages.Data.size()), kRows);
  // No limit, a limit beyond the table, and 1001, the smallest long page, whose second batch holds
  // a single row.
  for (const std::string paging : {R"("length":-1)", R"("length":1000000)", R"("start":1,"length":1001)"}) {
    DataTableResponse whole;
    list(paging, whole);
    EXPECT_EQ(whole.RecordsTotal, kRows) << paging;
    const size_t expected = paging.ends_with("1001") ? 1001 : pages.Data.size();
    ASSERT_EQ(whole.Data.size(), expected) << paging;
    // The comparison runs over the length of whole, which the ASSERT has just checked, so it
    // cannot read past the end of pages.
    EXPECT_TRUE(std::equal(whole.Data.begin(), whole.Data.end(), pages.Data.begin())) << paging;
  }
  // Stopping after 3 of 10 ends the short read early; 1500 falls inside the second batch of 1000,
  // so the stop has to end the batch loop too, not just the current batch.
  for (const auto& [paging, wanted] :
       {std::pair{R"("length":10)", size_t{3}}, std::pair{R"("length":-1)", size_t{1500}}}) {
    TakeFirst first(wanted);
    list(paging, first);
    EXPECT_EQ(first.Data.size(), wanted) << paging;
  }
  support::Exec(db_, "DROP TABLE numbered");
}

TEST_F(DatatableTest, ValuesKeepTheirTypesAndFormattersSeeTheRow) {
  support::Exec(db_,
                "UPDATE merchant SET active = true, additional_information = '{\"tier\": \"gold\"}', "
                "created_on = '2024-01-02 03:04:05.5' WHERE id = '" +
                    kMerchant +
                    "';"
                    "UPDATE merchant SET active = false, created_on = NULL WHERE id = '" +
                    kOtherMerchant + "';");
  // The name formatter reads "active", which is configured after it. This works because the row
  // object is complete before the first formatter runs. The expressions with length() show that a
  // field need not be a plain column.
  const std::vector<DataTableColDef> columns = {
      {"merchant.name", "name",
       [](const json::Map& row, const json::Value& value) {
         return json::Value(value.get<std::string>() + (row.at("active").get<bool>() ? "" : " (inactive)"));
       }},
      {"merchant.active", "active", {}},
      {"merchant.additional_information", "info", {}},
      {"merchant.created_on", "created_on", {}},
      {"length(merchant.name)", "name_length", {}},
      {"length(merchant.name) / 4.0", "quarter_length", {}},
  };
  const std::string by_name = R"("order":[{"column":"name","dir":"asc"}],"columns":[{"data":"name","orderable":true}])";

  DataTableResponse page = List(R"({"draw":1,"length":-1,)" + by_name + "}", pool_->Table("merchant"), columns);
  ASSERT_EQ(page.Data.size(), 2u);
  // JSON from the database arrives as text, not as a nested object, and the time gets a "T" and a
  // "Z". The lengths are numbers: 11 letters, and 11 / 4.0 = 2.75.
  EXPECT_EQ(page.Data[0], json::Map::parse(R"({"name": "Kargo Cepat", "active": true, "info": "{\"tier\": \"gold\"}",
      "created_on": "2024-01-02T03:04:05.5Z", "name_length": 11, "quarter_length": 2.75})"));
  // The raw string needs its own delimiter because the text contains a bracket followed by a
  // quote, which would end a plain one. The name length is 18, that of the stored name without the
  // suffix the formatter adds.
  EXPECT_EQ(page.Data[1], json::Map::parse(R"j({"name": "Logistik Nusantara (inactive)", "active": false, "info": "{}",
      "created_on": null, "name_length": 18, "quarter_length": 4.5})j"));

  // Filter values keep their JSON type and are compared with the SQL expression: a boolean, a
  // whole number and a fraction each find one merchant. The names expected are the formatted ones.
  const struct {
    const char* filter;
    const char* name;
  } cases[] = {
      {R"({"active":false})", "Logistik Nusantara (inactive)"},
      {R"({"name_length":11})", "Kargo Cepat"},
      {R"({"quarter_length":4.5})", "Logistik Nusantara (inactive)"},
  };
  for (const auto& c : cases) {
    DataTableResponse filtered = List(std::string(R"({"draw":1,"length":-1,"additional_filter":)") + c.filter + "}",
                                      pool_->Table("merchant"), columns);
    EXPECT_EQ(Names(filtered), std::vector<std::string>{c.name}) << c.filter;
  }
}

// Paging through the table shows every row once, however many rows tie on
// the sort items (or when there are none): the base table's id ends the sort.
TEST_F(DatatableTest, PagesOverTiedOrUnsortedRowsShowEveryRowOnce) {
  const std::string columns = Columns({{"name", true, true}, {"merchant_id", true, true}, {"id", true, false}});
  for (const std::string order : {"", R"(,"order":[{"column":"merchant_id","dir":"desc"}])"}) {
    std::vector<std::string> seen;
    // Eight pages of three rows and a ninth with one make up the 25 provinces.
    for (int start = 1; start <= 9; ++start) {
      DataTableResponse page = List(R"({"draw":1,"start":)" + std::to_string(start) + R"(,"length":3,"columns":)" +
                                    columns + order + "}");
      EXPECT_EQ(page.RecordsFiltered, kTotal);
      for (const json::Map& row : page.Data) seen.push_back(row.at("id").get<std::string>());
    }
    std::vector<std::string> all;
    for (size_t i = 0; i < std::size(kProvinces); ++i) all.push_back(ProvinceId(i));
    if (order.empty()) {
      // With no sort item the id decides alone. Comparing the full lists in order reveals rows
      // that repeat, are missing or change places between pages.
      EXPECT_EQ(seen, all);
    } else {
      // Shared rows (no merchant) first, each group in id order.
      std::vector<std::string> expected;
      for (bool of_merchant : {false, true}) {
        for (size_t i = 0; i < std::size(kProvinces); ++i) {
          if (kProvinces[i].of_merchant == of_merchant) expected.push_back(ProvinceId(i));
        }
      }
      EXPECT_EQ(seen, expected);
    }
  }
}

}  // namespace
}  // namespace datatable
