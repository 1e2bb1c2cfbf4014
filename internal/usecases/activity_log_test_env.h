#pragma once
// Shared pieces of the use-case tests: a fresh database with the schema, a
// pool on it that keeps the statements it ran, the suite that holds them, a
// registry that hands that pool out as "master", and a small area hierarchy.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "internal/database/database.h"
#include "pkg/sql/sql.h"
#include "tests/support/fixed_stores.h"
#include "tests/support/ids.h"
#include "tests/support/suite_prefix.h"
#include "tests/support/test_env.h"

namespace activity_log_test {

class StatementLog : public sql::Tracer {
 public:
  void Trace(const sql::TraceEvent& event) override {
    std::lock_guard guard(lock_);
    statements_.emplace_back(event.sql);
  }
  std::vector<std::string> Take() {
    std::lock_guard guard(lock_);
    return std::move(statements_);
  }

 private:
  std::mutex lock_;
  std::vector<std::string> statements_;
};

// The registry as the helper sees it, holding only a "master" pool (or none)
// and the given foreign-key rules.
inline std::shared_ptr<support::FixedDatabases> MasterOnly(std::shared_ptr<sql::Pool> master,
                                                           database::CascadeRules rules = {}) {
  return std::make_shared<support::FixedDatabases>(
      std::map<std::string, std::shared_ptr<sql::Pool>>{{std::string(database::kMaster), std::move(master)}},
      std::move(rules));
}

struct TestDatabase {
  std::string name;
  std::shared_ptr<StatementLog> statements = std::make_shared<StatementLog>();
  std::shared_ptr<sql::Pool> pool;

  static TestDatabase Fresh(const std::string& prefix) {
    TestDatabase db;
    db.name = support::FreshDatabase(prefix);
    auto pool = sql::Pool::Open(support::ConnInfo(db.name), db.statements);
    if (!pool) throw std::runtime_error("open pool: " + pool.message());
    db.pool = pool.value();
    return db;
  }
  void Exec(const std::string& text) const { support::Exec(name, text); }
  // How many rows of `table` meet `condition`, read outside any transaction.
  int64_t Count(const std::string& table, const std::string& condition = "") const {
    return support::Count(name, table, condition);
  }
};

// The base of a suite over one TestDatabase for all of its tests, named after
// the suite. A suite that needs rows in it declares its own SetUpTestSuite
// and hands them to Start; without the test servers every test skips.
class DatabaseSuite : public ::testing::Test {
 public:
  static void SetUpTestSuite() { Start(); }
  static void TearDownTestSuite() { db_.reset(); }

 protected:
  void SetUp() override { REQUIRE_TEST_SERVERS(); }

  // Creates the database with `sql` run on it.
  static void Start(const std::string& sql = "") {
    if (!support::HaveServers()) return;
    db_ = TestDatabase::Fresh(support::SuitePrefix());
    if (!sql.empty()) db_->Exec(sql);
  }

  static inline std::optional<TestDatabase> db_;
};

// Province P with one city C, district D, subdistrict S and postal code Z
// below it (each lower level naming every level above), and two tariffs
// alike but for their direction: BSRC from P and BDST to P.
inline const std::string kProvince = support::Id("P");
inline const std::string kCity = support::Id("C");
inline const std::string kDistrict = support::Id("D");
inline const std::string kSubdistrict = support::Id("S");
inline const std::string kPostalCode = support::Id("Z");
inline const std::string kTariffFrom = support::Id("BSRC");
inline const std::string kTariffTo = support::Id("BDST");

// The rows of that hierarchy.
inline std::string AreaTree() {
  return support::WithIds(R"(
INSERT INTO province (id, name) VALUES ({P}, 'Jawa Barat');
INSERT INTO city (id, name, province_id, created_on) VALUES ({C}, 'Bandung', {P}, '2024-05-01 10:20:30.5');
INSERT INTO district (id, name, province_id, city_id) VALUES ({D}, 'Coblong', {P}, {C});
INSERT INTO subdistrict (id, name, province_id, city_id, district_id) VALUES ({S}, 'Dago', {P}, {C}, {D});
INSERT INTO postal_code (id, postal_code, province_id, city_id, district_id, subdistrict_id, updated_on)
  VALUES ({Z}, '40135', {P}, {C}, {D}, {S}, '2024-05-01 10:20:30+07:00');
INSERT INTO basic_pricing (id, province_source_id, lead_time, minimum_weight, created_on)
  VALUES ({BSRC}, {P}, '2-3', 2.5, '2024-05-02 08:00:00');
INSERT INTO basic_pricing (id, province_destination_id, lead_time, minimum_weight, created_on)
  VALUES ({BDST}, {P}, '2-3', 2.5, '2024-05-02 08:00:00');
)",
                          {"P", "C", "D", "S", "Z", "BSRC", "BDST"});
}

}  // namespace activity_log_test
