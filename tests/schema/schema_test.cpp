// Loads db/schema.sql into a fresh database and compares the catalogue with
// the tables, indexes and foreign keys the service relies on; then checks the
// ULID generator and that the demo seed loads on top.
#include <crypt.h>
#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/support/eventually.h"
#include "tests/support/kept_counts.h"
#include "tests/support/test_env.h"

namespace {

using Rows = std::vector<std::vector<std::string>>;

// One connection to a test database; Query throws with the server's text.
class Db {
 public:
  // libpq returns a connection object even when the connection fails, so the status has to be
  // checked by hand. conn_ is already constructed when the body throws, so PQfinish still releases
  // the failed connection.
  explicit Db(const std::string& name) : conn_(PQconnectdb(support::ConnInfo(name).c_str()), PQfinish) {
    if (PQstatus(conn_.get()) != CONNECTION_OK) throw std::runtime_error(PQerrorMessage(conn_.get()));
  }

  // Sends the text unchanged through PQexec, so it may hold several statements, of which only the
  // last result comes back. Without an explicit BEGIN the whole text is one transaction. With one,
  // the transaction stays open on this connection after the call, also when a later statement has
  // failed.
  Rows Query(const std::string& sql) {
    std::unique_ptr<PGresult, decltype(&PQclear)> res(PQexec(conn_.get(), sql.c_str()), PQclear);
    ExecStatusType st = PQresultStatus(res.get());
    // A SELECT or a RETURNING clause ends in TUPLES_OK, while other statements end in COMMAND_OK
    // and yield zero rows. Any other status throws, including the one for an empty query text.
    if (st != PGRES_TUPLES_OK && st != PGRES_COMMAND_OK)
      throw std::runtime_error(sql + ": " + PQresultErrorMessage(res.get()));
    Rows rows;
    for (int r = 0; r < PQntuples(res.get()); ++r) {
      std::vector<std::string> row;
      // PQgetvalue points into memory owned by the result, so each value is copied into a string
      // before PQclear runs. An SQL null becomes the text NULL, which a caller can't tell from a
      // column that really holds that word.
      for (int c = 0; c < PQnfields(res.get()); ++c)
        row.push_back(PQgetisnull(res.get(), r, c) ? "NULL" : PQgetvalue(res.get(), r, c));
      rows.push_back(std::move(row));
    }
    return rows;
  }

  // The rows of a query with their fields joined by " ", one text per row.
  std::vector<std::string> Lines(const std::string& sql) {
    std::vector<std::string> lines;
    for (const auto& row : Query(sql)) {
      std::string line;
      // The separator depends on the line so far being non-empty, so an empty first field leaves
      // no leading space: the fields "" and "x" give "x". Fields that contain spaces would blur
      // together, which is why the catalogue queries below replace spaces with underscores.
      for (const auto& field : row) line += (line.empty() ? "" : " ") + field;
      lines.push_back(line);
    }
    return lines;
  }

 private:
  // Owns the connection and makes Db non-copyable. Destroying a Db ends its session, which has to
  // happen before the database it is connected to can be dropped.
  std::unique_ptr<PGconn, decltype(&PQfinish)> conn_;
};

// Turns an expected listing into the form that Db::Lines returns. Blank lines are dropped, so
// "a\n\nb\n" gives {a, b}, and the newline before a listing's closing delimiter adds no entry.
std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) lines.push_back(line);
  return lines;
}

// table.column type nullability default, tables in name order, columns in table order.
const char* const kColumns = R"(activity_log.id character(26) NOT_NULL generate_ulid()
activity_log.table_name character_varying(100) NOT_NULL -
activity_log.record_id character(26) NOT_NULL -
activity_log.action character_varying(20) NOT_NULL -
activity_log.old_data jsonb NULL -
activity_log.new_data jsonb NULL -
activity_log.cascade_data jsonb NULL -
activity_log.user_id character(26) NOT_NULL -
activity_log.user_name character_varying(255) NOT_NULL -
activity_log.merchant_id character(26) NULL -
activity_log.created_on timestamp_without_time_zone NULL now()
basic_pricing.id character(26) NOT_NULL generate_ulid()
basic_pricing.province_source_id character(26) NULL -
basic_pricing.city_source_id character(26) NULL -
basic_pricing.district_source_id character(26) NULL -
basic_pricing.subdistrict_source_id character(26) NULL -
basic_pricing.postal_code_source_id character(26) NULL -
basic_pricing.province_destination_id character(26) NULL -
basic_pricing.city_destination_id character(26) NULL -
basic_pricing.district_destination_id character(26) NULL -
basic_pricing.subdistrict_destination_id character(26) NULL -
basic_pricing.postal_code_destination_id character(26) NULL -
basic_pricing.merchant_id character(26) NULL -
basic_pricing.created_by character(26) NULL -
basic_pricing.created_on timestamp_without_time_zone NULL now()
basic_pricing.updated_by character(26) NULL -
basic_pricing.updated_on timestamp_without_time_zone NULL now()
basic_pricing.package_type_id character(26) NULL -
basic_pricing.moda_id character(26) NULL -
basic_pricing.lead_time character_varying(10) NULL -
basic_pricing.minimum_weight real NULL -
basic_pricing_component.id character(26) NOT_NULL generate_ulid()
basic_pricing_component.cost_component_id character(26) NULL -
basic_pricing_component.value character_varying(255) NULL -
basic_pricing_component.basic_pricing_id character(26) NULL -
city.id character(26) NOT_NULL generate_ulid()
city.name character_varying(255) NULL -
city.province_id character(26) NULL -
city.created_by character(26) NULL -
city.created_on timestamp_without_time_zone NULL -
city.updated_by character(26) NULL -
city.updated_on timestamp_without_time_zone NULL -
city.merchant_id character(26) NULL -
city.port character_varying(255) NULL -
cost_component.id character(26) NOT_NULL generate_ulid()
cost_component.name character_varying(255) NULL -
cost_component.merchant_id character(26) NULL -
cost_component.created_by character(26) NULL -
cost_component.created_on timestamp_without_time_zone NULL now()
cost_component.updated_by character(26) NULL -
cost_component.updated_on timestamp_without_time_zone NULL now()
cost_component.inc integer NULL -
cost_component.code character_varying(100) NULL -
cost_component.value character_varying(255) NULL -
cost_component.component_type integer NOT_NULL -
cost_component.unit_type integer NOT_NULL -
district.id character(26) NOT_NULL generate_ulid()
district.name character_varying(255) NULL -
district.province_id character(26) NULL -
district.city_id character(26) NULL -
district.created_by character(26) NULL -
district.created_on timestamp_without_time_zone NULL -
district.updated_by character(26) NULL -
district.updated_on timestamp_without_time_zone NULL -
district.merchant_id character(26) NULL -
merchant.id character(26) NOT_NULL generate_ulid()
merchant.name character_varying(255) NULL -
merchant.address character_varying(500) NULL -
merchant.email character_varying(200) NULL -
merchant.telp character_varying(50) NULL -
merchant.additional_information jsonb NULL '{}'::jsonb
merchant.active boolean NULL true
merchant.created_by character(26) NULL -
merchant.created_on timestamp_without_time_zone NULL now()
merchant.updated_by character(26) NULL -
merchant.updated_on timestamp_without_time_zone NULL now()
merchant.province_id character(26) NULL -
merchant.city_id character(26) NULL -
merchant.district_id character(26) NULL -
merchant.subdistrict_id character(26) NULL -
merchant.postal_code character(26) NULL -
moda.id character(26) NOT_NULL generate_ulid()
moda.name character_varying(255) NULL -
moda.merchant_id character(26) NULL -
moda.created_by character(26) NULL -
moda.created_on timestamp_without_time_zone NULL now()
moda.updated_by character(26) NULL -
moda.updated_on timestamp_without_time_zone NULL now()
package_type.id character(26) NOT_NULL generate_ulid()
package_type.name character_varying(255) NULL -
package_type.merchant_id character(26) NULL -
package_type.created_by character(26) NULL -
package_type.created_on timestamp_without_time_zone NULL now()
package_type.updated_by character(26) NULL -
package_type.updated_on timestamp_without_time_zone NULL -
postal_code.id character(26) NOT_NULL generate_ulid()
postal_code.postal_code character_varying(255) NULL -
postal_code.province_id character(26) NULL -
postal_code.city_id character(26) NULL -
postal_code.district_id character(26) NULL -
postal_code.subdistrict_id character(26) NULL -
postal_code.created_by character(26) NULL -
postal_code.created_on timestamp_without_time_zone NULL -
postal_code.updated_by character(26) NULL -
postal_code.updated_on character_varying NULL -
postal_code.merchant_id character(26) NULL -
province.id character(26) NOT_NULL generate_ulid()
province.name character_varying(255) NULL -
province.created_by character(26) NULL -
province.created_on timestamp_without_time_zone NULL -
province.updated_by character(26) NULL -
province.updated_on timestamp_without_time_zone NULL -
province.merchant_id character(26) NULL -
row_count_delta.id bigint NOT_NULL -
row_count_delta.table_name text NOT_NULL -
row_count_delta.merchant_id character(26) NULL -
row_count_delta.delta bigint NOT_NULL -
subdistrict.id character(26) NOT_NULL generate_ulid()
subdistrict.name character_varying(255) NULL -
subdistrict.province_id character(26) NULL -
subdistrict.city_id character(26) NULL -
subdistrict.district_id character(26) NULL -
subdistrict.created_by character(26) NULL -
subdistrict.created_on timestamp_without_time_zone NULL -
subdistrict.updated_by character(26) NULL -
subdistrict.updated_on timestamp_without_time_zone NULL -
subdistrict.merchant_id character(26) NULL -
users.id character(26) NOT_NULL generate_ulid()
users.merchant_id character(26) NULL -
users.nick_name character_varying(100) NULL -
users.email character_varying(200) NULL -
users.password character_varying(300) NULL -
users.is_active boolean NULL true
users.users_role_id character(26) NULL -
users.blocked boolean NULL -
users.blocked_notes character_varying(500) NULL -
users.created_by character(26) NULL -
users.created_on timestamp_without_time_zone NULL now()
users.updated_by character(26) NULL -
users.updated_on timestamp_without_time_zone NULL now()
users_roles.id character(26) NOT_NULL generate_ulid()
users_roles.name character_varying(255) NULL -
users_roles.merchant_id character(26) NULL -
users_roles.created_by character(26) NULL -
users_roles.created_on timestamp_without_time_zone NULL now()
users_roles.updated_by character(26) NULL -
users_roles.updated_on timestamp_without_time_zone NULL now()
users_roles.role_key character_varying(20) NOT_NULL -
)";

// index table(columns in order); primary keys are on id.
const char* const kIndexes = R"(activity_log_created_on_idx activity_log(created_on)
activity_log_merchant_id_id_idx activity_log(merchant_id,id)
activity_log_pkey activity_log(id)
activity_log_record_id_idx activity_log(record_id)
activity_log_table_name_created_on_idx activity_log(table_name,created_on)
basic_pricing_area_created_by_idx basic_pricing(created_by)
basic_pricing_area_merchant_id_idx basic_pricing(merchant_id)
basic_pricing_city_destination_id_idx basic_pricing(city_destination_id)
basic_pricing_city_source_id_idx basic_pricing(city_source_id)
basic_pricing_component_basic_pricing_id_idx basic_pricing_component(basic_pricing_id)
basic_pricing_component_cost_component_id_idx basic_pricing_component(cost_component_id)
basic_pricing_component_pkey basic_pricing_component(id)
basic_pricing_district_destination_id_idx basic_pricing(district_destination_id)
basic_pricing_district_source_id_idx basic_pricing(district_source_id)
basic_pricing_moda_id_idx basic_pricing(moda_id)
basic_pricing_package_type_id_idx basic_pricing(package_type_id)
basic_pricing_pkey basic_pricing(id)
basic_pricing_postal_code_destination_id_idx basic_pricing(postal_code_destination_id)
basic_pricing_postal_code_source_id_idx basic_pricing(postal_code_source_id)
basic_pricing_province_destination_id_idx basic_pricing(province_destination_id)
basic_pricing_province_source_id_idx basic_pricing(province_source_id)
basic_pricing_subdistrict_destination_id_idx basic_pricing(subdistrict_destination_id)
basic_pricing_subdistrict_source_id_idx basic_pricing(subdistrict_source_id)
city_created_by_idx city(created_by)
city_merchant_id_idx city(merchant_id)
city_name_idx city(name)
city_pkey city(id)
city_province_id_idx city(province_id)
cost_component_created_by_idx cost_component(created_by)
cost_component_merchant_id_idx cost_component(merchant_id)
cost_component_name_idx cost_component(name)
cost_component_pkey cost_component(id)
district_city_id_idx district(city_id)
district_created_by_idx district(created_by)
district_merchant_id_idx district(merchant_id)
district_name_idx district(name)
district_pkey district(id)
district_province_id_idx district(province_id)
merchant_additional_information_idx merchant(additional_information)
merchant_city_id_idx merchant(city_id)
merchant_created_by_idx merchant(created_by)
merchant_district_id_idx merchant(district_id)
merchant_name_idx merchant(address,email,name,telp)
merchant_pkey merchant(id)
merchant_postal_code_idx merchant(postal_code)
merchant_province_id_idx merchant(province_id)
merchant_subdistrict_id_idx merchant(subdistrict_id)
moda_created_by_idx moda(created_by)
moda_merchant_id_idx moda(merchant_id)
moda_name_idx moda(name)
moda_pkey moda(id)
package_type_merchant_id_idx package_type(merchant_id)
package_type_name_idx package_type(name)
package_type_pkey package_type(id)
postal_code_city_id_idx postal_code(city_id)
postal_code_created_by_idx postal_code(created_by)
postal_code_district_id_idx postal_code(district_id)
postal_code_merchant_id_idx postal_code(merchant_id)
postal_code_pkey postal_code(id)
postal_code_postal_code_idx postal_code(postal_code)
postal_code_province_id_idx postal_code(province_id)
postal_code_subdistrict_id_idx postal_code(subdistrict_id)
province_created_by_idx province(created_by)
province_merchant_id_idx province(merchant_id)
province_name_idx province(name)
province_pkey province(id)
row_count_delta_pkey row_count_delta(id)
row_count_delta_table_name_idx row_count_delta(table_name,merchant_id,delta)
subdistrict_merchant_id_idx subdistrict(merchant_id)
subdistrict_pkey subdistrict(id)
subdistrit_city_id_idx subdistrict(city_id)
subdistrit_created_by_idx subdistrict(created_by)
subdistrit_district_id_idx subdistrict(district_id)
subdistrit_name_idx subdistrict(name)
subdistrit_province_id_idx subdistrict(province_id)
users_created_by_idx users(created_by)
users_merchant_id_idx users(merchant_id)
users_nick_name_idx users(email,nick_name)
users_pkey users(id)
users_roles_merchant_id_idx users_roles(merchant_id)
users_roles_pkey users_roles(id)
users_users_role_id_idx users(users_role_id)
)";

// table.column -> referenced table.id, delete rule; every one is deferrable
// and initially immediate (checked in the query).
const char* const kForeignKeys = R"(basic_pricing.city_destination_id city.id CASCADE
basic_pricing.city_source_id city.id CASCADE
basic_pricing.created_by users.id NO_ACTION
basic_pricing.district_destination_id district.id CASCADE
basic_pricing.district_source_id district.id CASCADE
basic_pricing.merchant_id merchant.id NO_ACTION
basic_pricing.moda_id moda.id CASCADE
basic_pricing.package_type_id package_type.id CASCADE
basic_pricing.postal_code_destination_id postal_code.id CASCADE
basic_pricing.postal_code_source_id postal_code.id CASCADE
basic_pricing.province_destination_id province.id CASCADE
basic_pricing.province_source_id province.id CASCADE
basic_pricing.subdistrict_destination_id subdistrict.id CASCADE
basic_pricing.subdistrict_source_id subdistrict.id CASCADE
basic_pricing_component.basic_pricing_id basic_pricing.id CASCADE
basic_pricing_component.cost_component_id cost_component.id CASCADE
city.created_by users.id NO_ACTION
city.merchant_id merchant.id NO_ACTION
city.province_id province.id CASCADE
cost_component.created_by users.id NO_ACTION
cost_component.merchant_id merchant.id NO_ACTION
district.city_id city.id CASCADE
district.created_by users.id NO_ACTION
district.merchant_id merchant.id NO_ACTION
district.province_id province.id CASCADE
merchant.city_id city.id NO_ACTION
merchant.created_by users.id NO_ACTION
merchant.district_id district.id NO_ACTION
merchant.province_id province.id NO_ACTION
merchant.subdistrict_id subdistrict.id NO_ACTION
moda.merchant_id merchant.id NO_ACTION
package_type.merchant_id merchant.id NO_ACTION
postal_code.city_id city.id CASCADE
postal_code.created_by users.id NO_ACTION
postal_code.district_id district.id CASCADE
postal_code.merchant_id merchant.id NO_ACTION
postal_code.province_id province.id CASCADE
postal_code.subdistrict_id subdistrict.id CASCADE
province.created_by users.id NO_ACTION
province.merchant_id merchant.id NO_ACTION
subdistrict.city_id city.id CASCADE
subdistrict.created_by users.id NO_ACTION
subdistrict.district_id district.id CASCADE
subdistrict.merchant_id merchant.id NO_ACTION
subdistrict.province_id province.id CASCADE
users.merchant_id merchant.id NO_ACTION
users.users_role_id users_roles.id NO_ACTION
users_roles.merchant_id merchant.id NO_ACTION
)";

// Gives each test a database of its own, so tests may insert, truncate or load the seed without
// affecting one another. Tests reach it through db_, or by name_ through support helpers that take
// a database name.
class SchemaTest : public ::testing::Test {
 protected:
  // The server check comes first, before anything is created. name_ is set only once FreshDatabase
  // has returned, and TearDown relies on that to know whether there is a database to drop.
  void SetUp() override {
    REQUIRE_TEST_SERVERS();
    name_ = support::FreshDatabase("schema");
    db_ = std::make_unique<Db>(name_);
  }
  // GoogleTest calls this even when SetUp failed or skipped, so both members may still be empty
  // here; resetting a null db_ does nothing.
  void TearDown() override {
    // PostgreSQL refuses to drop a database while a session is connected to it, so the fixture's
    // own connection is closed first.
    db_.reset();
    // The statement is sent to the "postgres" database because a session can't drop the database
    // it is connected to.
    if (!name_.empty()) support::Exec("postgres", "DROP DATABASE IF EXISTS " + name_);
  }

  // Empty until the database exists.
  std::string name_;
  // A pointer, since Db connects in its constructor and the database name is known only in SetUp.
  std::unique_ptr<Db> db_;
};

// Compares the full list, so an added, missing, moved or retyped column fails the test. A new
// column goes into kColumns at its catalogue position, which for a column added by ALTER TABLE is
// the end of its table.
TEST_F(SchemaTest, ColumnsHaveTheirTypesNullabilityAndDefaults) {
  // Positive attnum values leave out system columns, and attisdropped leaves out columns that were
  // removed but still have a catalogue entry. relkind 'r' keeps ordinary tables only. For
  // users.email the fields are "users.email", "character_varying(200)", "NULL" and "-", which
  // Lines joins into the line listed in kColumns.
  auto got = db_->Lines(R"(
    SELECT c.relname || '.' || a.attname,
           replace(format_type(a.atttypid, a.atttypmod), ' ', '_'),
           CASE WHEN a.attnotnull THEN 'NOT_NULL' ELSE 'NULL' END,
           coalesce(pg_get_expr(d.adbin, d.adrelid), '-')
    FROM pg_class c
    JOIN pg_attribute a ON a.attrelid = c.oid AND a.attnum > 0 AND NOT a.attisdropped
    LEFT JOIN pg_attrdef d ON d.adrelid = c.oid AND d.adnum = a.attnum
    WHERE c.relnamespace = 'public'::regnamespace AND c.relkind = 'r'
    ORDER BY c.relname, a.attnum)");
  EXPECT_EQ(got, SplitLines(kColumns));
}

TEST_F(SchemaTest, EveryTableHasItsIdAsPrimaryKey) {
  // Yields one row per key column, so a table with a composite key would appear twice and a table
  // without a primary key not at all. Either way the list differs from the expected one.
  auto got = db_->Lines(R"(
    SELECT tc.table_name, kcu.column_name
    FROM information_schema.table_constraints tc
    JOIN information_schema.key_column_usage kcu
      ON kcu.constraint_name = tc.constraint_name AND kcu.table_schema = tc.table_schema
    WHERE tc.constraint_type = 'PRIMARY KEY' AND tc.table_schema = 'public'
    ORDER BY 1)");
  // The names are written in the query's sort order, since the two lists are compared position by
  // position. A new table needs an entry here as well as in kColumns.
  std::vector<std::string> want;
  for (const char* table :
       {"activity_log", "basic_pricing", "basic_pricing_component", "city", "cost_component", "district", "merchant",
        "moda", "package_type", "postal_code", "province", "row_count_delta", "subdistrict", "users", "users_roles"})
    want.push_back(std::string(table) + " id");
  EXPECT_EQ(got, want);
}

TEST_F(SchemaTest, IndexesHaveTheirNamesAndColumnOrder) {
  // indkey holds the column numbers in index order. WITH ORDINALITY numbers them so that
  // string_agg can keep that order, which decides what searches the index can serve. For
  // merchant_name_idx this gives merchant(address,email,name,telp). Uniqueness, access method and
  // partial conditions are not part of the comparison.
  auto got = db_->Lines(R"(
    SELECT i.relname, t.relname || '(' || string_agg(a.attname, ',' ORDER BY k.ord) || ')'
    FROM pg_index x
    JOIN pg_class i ON i.oid = x.indexrelid
    JOIN pg_class t ON t.oid = x.indrelid
    CROSS JOIN LATERAL unnest(x.indkey) WITH ORDINALITY AS k(attnum, ord)
    JOIN pg_attribute a ON a.attrelid = t.oid AND a.attnum = k.attnum
    WHERE t.relnamespace = 'public'::regnamespace
    GROUP BY i.relname, t.relname
    ORDER BY i.relname)");
  EXPECT_EQ(got, SplitLines(kIndexes));
}

// The tenant conditions, the parent filters and the cascade capture of a
// delete search by these columns; each must lead an index. The kept counts
// are read by table first, then merchant.
TEST_F(SchemaTest, EveryReferenceAndMerchantColumnLeadsAnIndex) {
  // The first branch takes the first column of each foreign key, the second adds merchant_id
  // columns that have no foreign key, such as activity_log.merchant_id. UNION removes those found
  // by both. row_count_delta is left out because its index leads with table_name. The subscripts
  // differ on purpose: conkey is an ordinary array starting at 1, while indkey is a vector
  // starting at 0, so indkey[0] is the leading column.
  auto unindexed = db_->Lines(R"(
    WITH searched AS (
      SELECT c.conrelid AS rel, c.conkey[1] AS attnum FROM pg_constraint c
      WHERE c.contype = 'f' AND c.connamespace = 'public'::regnamespace
      UNION
      SELECT a.attrelid, a.attnum FROM pg_attribute a JOIN pg_class t ON t.oid = a.attrelid
      WHERE t.relnamespace = 'public'::regnamespace AND t.relkind = 'r' AND a.attname = 'merchant_id'
        AND t.relname <> 'row_count_delta')
    SELECT s.rel::regclass || '.' || a.attname FROM searched s
    JOIN pg_attribute a ON a.attrelid = s.rel AND a.attnum = s.attnum
    WHERE NOT EXISTS (SELECT 1 FROM pg_index x WHERE x.indrelid = s.rel AND x.indkey[0] = s.attnum)
    ORDER BY 1)");
  // The query returns only offenders, so a failure prints the table and column that need an index.
  EXPECT_EQ(unindexed, std::vector<std::string>{});
}

// Read the way the service reads its cascade rules at start-up.
TEST_F(SchemaTest, ForeignKeysHaveTheirDeleteRulesAndAreDeferrable) {
  // The views are joined by constraint name and schema, without the table, so foreign key names
  // must be unique within the schema or rows of different tables would be paired. A key that is
  // not deferrable, or that is initially deferred, is filtered out and shows up as a missing line.
  auto got = db_->Lines(R"(
    SELECT tc.table_name || '.' || kcu.column_name, ccu.table_name || '.' || ccu.column_name,
           replace(rc.delete_rule, ' ', '_')
    FROM information_schema.table_constraints tc
    JOIN information_schema.key_column_usage kcu
      ON tc.constraint_name = kcu.constraint_name AND tc.table_schema = kcu.table_schema
    JOIN information_schema.constraint_column_usage ccu
      ON ccu.constraint_name = tc.constraint_name AND ccu.table_schema = tc.table_schema
    JOIN information_schema.referential_constraints rc
      ON rc.constraint_name = tc.constraint_name AND rc.constraint_schema = tc.table_schema
    WHERE tc.constraint_type = 'FOREIGN KEY' AND tc.table_schema = 'public'
      AND tc.is_deferrable = 'YES' AND tc.initially_deferred = 'NO'
    ORDER BY 1)");
  EXPECT_EQ(got, SplitLines(kForeignKeys));
  // kForeignKeys has 48 entries. The filter above would silently drop an extra foreign key that is
  // not deferrable, so the unfiltered count catches it. Adding a foreign key means changing both
  // the listing and this number.
  EXPECT_EQ(db_->Lines("SELECT count(*) FROM pg_constraint WHERE contype = 'f'"), std::vector<std::string>{"48"});
}

TEST_F(SchemaTest, CostComponentTypesCarryTheirComments) {
  // col_description is null for a column without a comment, and concatenating null gives null, so
  // a lost comment appears as the line NULL. The texts are compared exactly, punctuation included.
  auto got = db_->Lines(R"(
    SELECT a.attname || ': ' || col_description(a.attrelid, a.attnum)
    FROM pg_attribute a
    WHERE a.attrelid = 'cost_component'::regclass AND a.attname IN ('component_type', 'unit_type')
    ORDER BY a.attnum)");
  EXPECT_EQ(got, (std::vector<std::string>{"component_type: 0. Input 1. Formula", "unit_type: 0 Number 1. Percent"}));
}

// Crockford's base 32 leaves out I, L, O and U. The 26 characters could carry 130 bits but a ULID
// has 128, so the first character can't go beyond 7.
const std::regex kUlid("[0-7][0-9A-HJKMNP-TV-Z]{25}");

// Reads the first ten characters as a base 32 number, most significant first: "0000000010" gives 1
// * 32 + 0 = 32. Ten characters are at most 50 bits, so the sum fits in an int64_t. The characters
// must come from the alphabet in upper case; for others find returns npos, which would enter the
// sum as -1.
int64_t UlidMillis(const std::string& ulid) {
  static const std::string alphabet = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";
  int64_t millis = 0;
  for (char c : ulid.substr(0, 10)) millis = millis * 32 + static_cast<int64_t>(alphabet.find(c));
  return millis;
}

TEST_F(SchemaTest, GenerateUlidGivesTimeOrderedCrockfordText) {
  // The id and the server's clock are read in one statement, so the two times lie close together.
  // Using the server's clock keeps the check independent of the clock of the machine that runs the
  // test.
  auto first = db_->Query("SELECT generate_ulid(), (extract(epoch FROM clock_timestamp()) * 1000)::bigint");
  // Moves the clock on by at least 5 ms. Two ids from the same millisecond differ only in their
  // random part, and their order would then be a matter of chance.
  db_->Query("SELECT pg_sleep(0.005)");
  auto second = db_->Query("SELECT generate_ulid()");
  const std::string a = first[0][0], b = second[0][0];
  EXPECT_TRUE(std::regex_match(a, kUlid)) << a;
  EXPECT_TRUE(std::regex_match(b, kUlid)) << b;
  // std::string compares byte by byte and the alphabet is in ascending ASCII order, so the text
  // order of ids follows their creation time.
  EXPECT_LT(a, b);
  // The leading ten characters are the creation time in milliseconds.
  const int64_t clock_millis = std::stoll(first[0][1]);
  // The two bounds place the id's time between one minute before the clock reading and the reading
  // itself. A time encoded in seconds or microseconds instead of milliseconds would fall far
  // outside.
  EXPECT_LE(UlidMillis(a), clock_millis);
  EXPECT_GT(UlidMillis(a), clock_millis - 60'000);

  // Ids made within the same millisecond still differ by their random part.
  std::set<std::string> batch;
  // The set drops duplicates, so its size equals the number of generated ids only when they are
  // all different.
  for (const auto& row : db_->Query("SELECT generate_ulid() FROM generate_series(1, 200)")) batch.insert(row[0]);
  EXPECT_EQ(batch.size(), 200u);
}

TEST_F(SchemaTest, InsertWithoutIdReturnsGeneratedId) {
  // RETURNING makes the INSERT deliver a row, so Query returns the id the column default produced.
  auto rows = db_->Query("INSERT INTO province (name) VALUES ('Bali') RETURNING id");
  // Stops the test here if no row came back, since the next line indexes the first one.
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_TRUE(std::regex_match(rows[0][0], kUlid)) << rows[0][0];
  // users_roles also has a default for created_on, which province lacks, so this insert covers
  // both defaults. A boolean arrives in PostgreSQL's text form, "t" or "f".
  auto role = db_->Query("INSERT INTO users_roles (role_key) VALUES ('X') RETURNING id, created_on IS NOT NULL");
  EXPECT_EQ(role[0][0].size(), 26u);
  EXPECT_EQ(role[0][1], "t");
}

// Any server error satisfies EXPECT_THROW, so each statement must be valid except for the one
// required column it leaves out: role_key in the first, user_name in the second. No transaction
// was opened explicitly, so the first failure doesn't affect the second statement.
TEST_F(SchemaTest, RequiredColumnsRefuseNull) {
  EXPECT_THROW(db_->Query("INSERT INTO users_roles (name) VALUES ('no key')"), std::runtime_error);
  EXPECT_THROW(db_->Query("INSERT INTO activity_log (table_name, record_id, action, user_id) "
                          "VALUES ('province', 'x', 'CREATE', 'u')"),
               std::runtime_error);
}

// A stored hash starts with its method, cost and salt, so it can be passed to crypt_r as the
// setting. Hashing the right password with that setting reproduces the whole stored text. A null
// result, or an error text that differs from the hash, counts as no match.
bool PasswordMatches(const std::string& password, const std::string& hash) {
  // crypt_r needs its work area zeroed before first use, which the braces do. The returned text
  // may lie inside this object, so it is compared while the object is alive.
  crypt_data data{};
  const char* out = crypt_r(password.c_str(), hash.c_str(), &data);
  return out != nullptr && hash == out;
}

TEST_F(SchemaTest, SeedLoadsWithItsDemoLogins) {
  // The seed goes in over a separate connection and is committed there, so the queries on db_
  // below can see it.
  support::Exec(name_, support::ReadFile(support::Env("TEST_SEED")));
  // The LEFT JOIN keeps the user without a merchant, shown as "-". The inner join on roles would
  // drop a user without a role, and the row count below would then be short.
  auto users = db_->Query(R"(
    SELECT u.email, u.password, r.role_key, coalesce(m.name, '-')
    FROM users u JOIN users_roles r ON r.id = u.users_role_id LEFT JOIN merchant m ON m.id = u.merchant_id
    ORDER BY u.email)");
  // The loop below indexes want by the position of the user, so the count must match before it
  // starts.
  ASSERT_EQ(users.size(), 3u);
  struct Login {
    std::string email, password, role_key, merchant;
  };
  // Listed in order of email, as the query sorts its rows.
  const Login want[] = {{"admin@veyra.local", "admin12345", "SPM", "-"},
                        {"staff@alpha.local", "merchant12345", "ADM", "Alpha Logistics"},
                        {"staff@beta.local", "merchant12345", "ADM", "Beta Cargo"}};
  for (size_t i = 0; i < users.size(); ++i) {
    EXPECT_EQ(users[i][0], want[i].email);
    // The seven characters name the bcrypt variant 2b and a cost of 10.
    EXPECT_EQ(users[i][1].substr(0, 7), "$2b$10$") << want[i].email;
    EXPECT_TRUE(PasswordMatches(want[i].password, users[i][1])) << want[i].email;
    // The counter-check: one more character must make the match fail, which shows that
    // PasswordMatches really depends on the password.
    EXPECT_FALSE(PasswordMatches(want[i].password + "x", users[i][1])) << want[i].email;
    EXPECT_EQ(users[i][2], want[i].role_key);
    EXPECT_EQ(users[i][3], want[i].merchant);
  }
  // Both shared and merchant-owned cities exist.
  EXPECT_EQ(db_->Lines("SELECT merchant_id IS NULL, count(*) FROM city GROUP BY 1 ORDER BY 1"),
            (std::vector<std::string>{"f 3", "t 5"}));
  // Every resource holds shared rows and rows of each merchant (Alpha, Beta).
  for (const char* table : {"province", "city", "district", "subdistrict", "postal_code", "moda", "package_type",
                            "cost_component", "basic_pricing"}) {
    // DISTINCT reduces each table to its set of owners, with "-" standing for shared rows. A table
    // that lacks shared rows or the rows of one merchant gives a shorter list, and the streamed
    // table name tells which one.
    EXPECT_EQ(db_->Lines(std::string("SELECT DISTINCT coalesce(merchant_id, '-') FROM ") + table + " ORDER BY 1"),
              (std::vector<std::string>{"-", "01J0SEED020000000000000001", "01J0SEED020000000000000002"}))
        << table;
  }
  // Counts the tariffs that have at least one component, not the components themselves. The
  // expected 5 is fixed, so a tariff with components added to the seed changes it.
  EXPECT_EQ(db_->Lines("SELECT count(DISTINCT basic_pricing_id) FROM basic_pricing_component"),
            std::vector<std::string>{"5"})
      << "every tariff has components";
}

// The schema up to the part that also brings an earlier database up to
// date, and that part (which scripts/upgrade-db.sh runs).
std::pair<std::string, std::string> SchemaParts() {
  const std::string schema = support::ReadFile(support::Env("TEST_SCHEMA"));
  // The leading newline makes the marker match only at the start of a line. It stays with the
  // second part, so the two parts joined give the schema file back unchanged.
  const size_t upgrade = schema.find("\n-- Brought up to date");
  // The marker comment in the schema file is therefore part of what this test depends on. Without
  // it, the second substr below gets npos as its start and throws std::out_of_range.
  EXPECT_NE(upgrade, std::string::npos);
  return {schema.substr(0, upgrade), schema.substr(upgrade)};
}

// A database of the earlier schema, with rows and a writer busy on it, is
// brought up to date: the counts start from its rows as they stand and miss
// no write made meanwhile, the index the new ones supersede is gone, and a
// second run changes nothing.
TEST_F(SchemaTest, UpgradeCountsRowsAsTheyStandAndMissesNoConcurrentWrite) {
  // Uses a second database beside the fixture's. With false as the second argument the test loads
  // the schema itself, which lets it apply only the earlier part first.
  const std::string db = support::FreshDatabase("schema_upgrade", false);
  const auto [earlier, upgrade] = SchemaParts();
  // Creates the old single-column index under the name the upgrade is expected to remove, so that
  // the check further down has something to find gone.
  support::Exec(db, earlier + "CREATE INDEX activity_log_merchant_id_idx ON activity_log (merchant_id);");
  // The seed has to come before the rows below, because these refer to one of its merchants
  // through a foreign key.
  support::Exec(db, support::ReadFile(support::Env("TEST_SEED")));
  // The CASE has no ELSE, so every third row belongs to a merchant and the rest are shared: 1666
  // and 3334 of the 5000. They exist before the upgrade runs, so it must count them from the
  // table, and they also supply the rows that the writer deletes.
  support::Exec(db, R"(INSERT INTO province (name, merchant_id)
                         SELECT 'Earlier ' || g, CASE WHEN g % 3 = 0 THEN '01J0SEED020000000000000001' END
                         FROM generate_series(1, 5000) g)");

  // The flag and the counter are shared by both threads while they run, hence atomic.
  // writer_failure is a plain string and may be read only after the join.
  std::atomic<bool> upgrading{true};
  std::atomic<int> written{0};
  std::string writer_failure;
  std::thread writer([&] {
    // An exception that leaves a thread's function terminates the whole process, so it is caught
    // here and reported by the main thread.
    try {
      // A libpq connection must not be used by two threads at once, so the writer opens its own.
      Db conn(db);
      while (upgrading) {
        // Each round makes an insert and a delete on one counted table and an insert on a second,
        // each committed on its own. The upgrade can thus fall between any two of them, with
        // counts going up as well as down.
        conn.Query("INSERT INTO province (name, merchant_id) VALUES ('Meanwhile', '01J0SEED020000000000000002')");
        conn.Query("DELETE FROM province WHERE id = (SELECT min(id) FROM province WHERE name LIKE 'Earlier%')");
        conn.Query("INSERT INTO activity_log (table_name, record_id, action, user_id, user_name) "
                   "VALUES ('province', 'R', 'CREATE', 'U', 'writer')");
        // Counts completed rounds only, so the waits below know that all three statements have
        // gone through that many times.
        ++written;
      }
    } catch (const std::exception& e) {
      writer_failure = e.what();
    }
  });
  // The upgrade starts only after more than 20 rounds, when the writer is certainly active.
  // Started earlier, it might finish before the first concurrent write.
  EXPECT_TRUE(support::Eventually([&] { return written > 20; }));
  support::Exec(db, upgrade);
  // Remembers the progress at the end of the upgrade and then waits for more than 20 further
  // rounds, so that the comparison also covers writes made once the upgrade was complete.
  const int after_upgrade = written;
  EXPECT_TRUE(support::Eventually([&] { return written > after_upgrade + 20; }));
  // The flag must be cleared before the join, or the writer would loop on and the join would never
  // return.
  upgrading = false;
  writer.join();
  EXPECT_EQ(writer_failure, "");

  // Compared only after the join, when no write can change the table between reading its rows and
  // reading its kept counts.
  EXPECT_EQ(support::KeptCountMismatches(db), std::vector<std::string>{});
  {
    // The enclosing block ends this session before the database is dropped at the end of the test.
    Db upgraded(db);
    EXPECT_EQ(upgraded.Lines("SELECT count(*) FROM pg_class WHERE relname = 'activity_log_merchant_id_idx'"),
              std::vector<std::string>{"0"});
    // Foreign keys are enforced through internal triggers, and tgisinternal leaves those out of
    // the count.
    const std::string triggers = "SELECT count(*) FROM pg_trigger WHERE NOT tgisinternal";
    const std::vector<std::string> before_rerun = upgraded.Lines(triggers);
    support::Exec(db, upgrade);
    EXPECT_EQ(upgraded.Lines(triggers), before_rerun);
    // With ten counted tables, for example, this would be 10 * 4 + 1 = 41. Taking the size from
    // kCountedTables keeps the number right when a table is added there.
    EXPECT_EQ(before_rerun, std::vector<std::string>{std::to_string(support::kCountedTables.size() * 4 + 1)})
        << "four counting triggers per counted table and the fold's";
  }
  // Checked again because a second run that added the existing rows to the counts once more would
  // leave the trigger count unchanged and show only here.
  EXPECT_EQ(support::KeptCountMismatches(db), std::vector<std::string>{});
  // TearDown drops only the database in name_, so this one is dropped by the test.
  support::Exec("postgres", "DROP DATABASE IF EXISTS " + db);
}

// TRUNCATE empties the counts of every table it empties, those it reaches
// through the foreign keys (CASCADE) too; it is refused where its counts
// could miss rows (a snapshot older than its lock).
TEST_F(SchemaTest, TruncateEmptiesTheCountsOfEveryTableItEmpties) {
  support::Exec(name_, support::ReadFile(support::Env("TEST_SEED")));
  // activity_log has no foreign keys, so the cascade from province can't reach it. Its count must
  // survive the first TRUNCATE, which shows that only the emptied tables lose their counts.
  support::Exec(name_, "INSERT INTO activity_log (table_name, record_id, action, user_id, user_name) "
                       "VALUES ('province', 'R', 'CREATE', 'U', 'seed')");
  // BEGIN and TRUNCATE go out in one call, so the refusal leaves this connection inside a failed
  // transaction.
  EXPECT_THROW(db_->Query("BEGIN ISOLATION LEVEL REPEATABLE READ; TRUNCATE province CASCADE"), std::runtime_error);
  // Until it is rolled back, the server rejects every further query on db_.
  db_->Query("ROLLBACK");
  EXPECT_EQ(db_->Lines("SELECT count(*) > 0 FROM province"), std::vector<std::string>{"t"});
  // TRUNCATE CASCADE empties every table that refers to an emptied one, whatever its delete rule.
  // merchant refers to province, so the chain runs on to users, moda, package_type and the others
  // with a merchant_id foreign key, not just to the areas below a province.
  support::Exec(name_, "TRUNCATE province CASCADE");
  EXPECT_EQ(support::KeptCountMismatches(name_), std::vector<std::string>{});
  // Looks at the stored rows themselves: the emptied tables must have no entries left, not merely
  // entries that add up to zero.
  EXPECT_EQ(db_->Lines("SELECT DISTINCT table_name FROM row_count_delta"), std::vector<std::string>{"activity_log"});
  support::Exec(name_, "TRUNCATE activity_log");
  EXPECT_EQ(db_->Lines("SELECT count(*) FROM row_count_delta"), std::vector<std::string>{"0"});
}

// The deployment scripts load both files with psql, stopping at the first error.
TEST_F(SchemaTest, SchemaAndSeedLoadWithPsql) {
  // Starts without the schema, since loading it through psql is what is being tested.
  const std::string db = support::FreshDatabase("schema_psql", false);
  // psql takes the password from the environment it inherits, which avoids a prompt and keeps it
  // off the command line. The variable stays set for the rest of this test process.
  setenv("PGPASSWORD", support::Env("TEST_PG_PASSWORD").c_str(), 1);
  // -X ignores a personal psqlrc that could change the outcome. ON_ERROR_STOP makes psql return a
  // non-zero status at the first failing statement; by default it carries on and still returns 0.
  // The values reach the shell unquoted, so they must not contain spaces or shell characters.
  const std::string psql = support::Env("TEST_PG_BIN") + "/psql -X -q -v ON_ERROR_STOP=1 -h " +
                           support::Env("TEST_PG_HOST") + " -p " + support::Env("TEST_PG_PORT") + " -U " +
                           support::Env("TEST_PG_USER") + " -d " + db;
  // std::system returns 0 only when the shell ran and psql succeeded. Just the standard output is
  // discarded, so psql's error messages still appear in the test log. The schema is loaded before
  // the seed, which needs its tables.
  EXPECT_EQ(std::system((psql + " -f " + support::Env("TEST_SCHEMA") + " >/dev/null").c_str()), 0);
  EXPECT_EQ(std::system((psql + " -f " + support::Env("TEST_SEED") + " >/dev/null").c_str()), 0);
  support::Exec("postgres", "DROP DATABASE IF EXISTS " + db);
}

}  // namespace
