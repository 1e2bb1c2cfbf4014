// The row counts the database keeps stay exact under concurrent work: creates
// and deletes through the use cases (a province's delete cascading to every
// level below it and to its tariffs), reverts of those deletes and creates,
// import batches committed and rolled back, bulk statements, rows moved
// between merchants and folds of the deltas, all at once. Afterwards every
// kept count equals count(*), per table and merchant, and the listings'
// totals equal the rows they scope.
#include "internal/usecases/kept_count.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "internal/usecases/activity_log.h"
#include "internal/usecases/activity_log_test_env.h"
#include "internal/usecases/province.h"
#include "pkg/datatable/request.h"
#include "pkg/datatable/response.h"
#include "tests/support/fixed_stores.h"
#include "tests/support/kept_counts.h"

namespace usecases {
namespace {

using support::Id;

const std::string kAlpha = Id("ALPHA");
const std::string kBeta = Id("BETA");
const std::optional<std::string> kShared;

// The registry as the helper sees it: one pool as "master" and "slave".
domain::User Admin() {
  domain::User user;
  user.id = Id("ADMIN");
  user.nick_name = "admin";
  user.users_role_relation.emplace().role_key = "SPM";
  return user;
}

// The staff user of a merchant, whose id is that of `tag`.
domain::User Staff(const std::string& merchant, const std::string& tag) {
  domain::User user;
  user.id = Id(tag);
  user.nick_name = "staff";
  user.merchant_id = merchant;
  user.users_role_relation.emplace().role_key = "ADM";
  return user;
}

// Below a province: a city, three districts, two subdistricts each, two
// postal codes each and a tariff from it, of the province's merchant, in one
// statement (as an import or a bulk load writes them).
std::string AreaTreeBelow(const std::string& province, const std::optional<std::string>& merchant) {
  const std::string m = merchant ? "'" + *merchant + "'" : "NULL";
  const std::string p = "'" + province + "'";
  return "WITH c AS (INSERT INTO city (name, province_id, merchant_id) VALUES ('c', " + p + ", " + m +
         ") RETURNING id),"
         " d AS (INSERT INTO district (name, province_id, city_id, merchant_id)"
         "   SELECT 'd' || g, " + p + ", c.id, " + m + " FROM c, generate_series(1, 3) g RETURNING id, city_id),"
         " s AS (INSERT INTO subdistrict (name, province_id, city_id, district_id, merchant_id)"
         "   SELECT 's' || g, " + p + ", d.city_id, d.id, " + m +
         "   FROM d, generate_series(1, 2) g RETURNING id, city_id, district_id),"
         " z AS (INSERT INTO postal_code (postal_code, province_id, city_id, district_id, subdistrict_id, merchant_id)"
         "   SELECT '4' || g, " + p + ", s.city_id, s.district_id, s.id, " + m +
         "   FROM s, generate_series(1, 2) g)"
         " INSERT INTO basic_pricing (province_source_id, merchant_id) VALUES (" + p + ", " + m + ")";
}

class KeptCounts : public activity_log_test::DatabaseSuite {
 protected:
  static void SetUpTestSuite() {
    Start(support::WithIds(R"(
      INSERT INTO merchant (id, name) VALUES ({ALPHA}, 'Alpha'), ({BETA}, 'Beta');
      INSERT INTO users (id, nick_name) VALUES ({ADMIN}, 'admin');
      INSERT INTO users (id, nick_name, merchant_id) VALUES ({STAFFALPHA}, 'a', {ALPHA}), ({STAFFBETA}, 'b', {BETA});
      INSERT INTO moda (name, merchant_id) VALUES ('Road', NULL), ('Sea', {ALPHA});
      INSERT INTO package_type (name, merchant_id) VALUES ('Box', {BETA});
      INSERT INTO cost_component (name, component_type, unit_type) VALUES ('Fuel', 0, 0);)",
                           {"ALPHA", "BETA", "ADMIN", "STAFFALPHA", "STAFFBETA"}));
  }

  void SetUp() override {
    DatabaseSuite::SetUp();
    if (IsSkipped()) return;
    auto rules = database::ReadCascadeRules(*db_->pool);
    ASSERT_TRUE(rules) << rules.message();
    helper_ = helpers::NewHelper(nullptr, support::FixedDatabases::Everywhere(db_->pool, std::move(*rules)), nullptr, nullptr);
  }

  // A random row's id from `sql` (which orders by random()), or nothing.
  std::optional<std::string> AnyId(const std::string& sql) {
    auto rows = db_->pool->Raw(sql);
    if (!rows || rows->empty()) return std::nullopt;
    return sql::Get<std::string>(rows->front(), "id");
  }

  // The listing total of a use case for its caller.
  template <class Usecase>
  int64_t ListedTotal(Usecase& usecase) {
    auto request = datatable::BindRequest(R"({"draw":1,"length":1})");
    EXPECT_TRUE(request) << request.message();
    datatable::DataTableResponse page;
    Status listed = usecase.GetList(*request, page);
    EXPECT_TRUE(listed) << listed.message();
    return page.RecordsTotal;
  }

  helpers::HelperPtr helper_;
};

TEST_F(KeptCounts, EqualCountStarAfterConcurrentWritesDeletesCascadesRevertsAndImports) {
  constexpr int kRounds = 60;
  std::atomic<int> deleted{0}, reverted{0}, imported{0}, rolled_back{0}, unfolded{0};
  const auto province_of = [&](const domain::User& user) { return NewProvinceUsecase(helper_, user); };

  // Creates provinces with their trees below, as one caller.
  const auto creator = [&](domain::User user, std::optional<std::string> merchant) {
    for (int i = 0; i < kRounds; ++i) {
      auto created = province_of(user)->Create(
          [i](domain::Province& row) { row.name = "Created " + std::to_string(i); }, user.id, merchant);
      // The tree fails when a deleter took the province first.
      if (created) (void)db_->pool->Exec(AreaTreeBelow(created->id, merchant));
    }
  };
  // Deletes random provinces through the use case: the activity log captures
  // their trees, and the foreign keys take them along. Some are refused (a
  // province that others still name, one a concurrent delete took first), so
  // it goes on past its rounds until a few have gone through.
  const auto deleter = [&] {
    for (int i = 0; i < kRounds || (deleted < 3 && i < kRounds * 20); ++i) {
      auto id = AnyId("SELECT id FROM province ORDER BY random() LIMIT 1");
      if (id && province_of(Admin())->Delete(*id)) ++deleted;
    }
  };
  // Reverts random deletes (putting the trees back) and creates. Many are
  // refused (a row put back exists again, a create has rows below it), so it
  // goes on past its rounds until a few have gone through.
  const auto reverter = [&] {
    auto log = NewActivityLogUsecase(helper_, Admin());
    for (int i = 0; i < kRounds || (reverted < 3 && i < kRounds * 20); ++i) {
      auto id = AnyId("SELECT id FROM activity_log WHERE action IN ('DELETE', 'CREATE') ORDER BY random() LIMIT 1");
      if (id && log->Revert(*id)) ++reverted;
    }
  };
  // Import batches of a merchant user: rows written in the batch's
  // transaction (CreateIn), every third batch rolled back.
  const auto importer = [&] {
    const domain::User beta = Staff(kBeta, "STAFFBETA");
    for (int batch = 0; batch < kRounds / 3; ++batch) {
      auto tx = db_->pool->Begin();
      ASSERT_TRUE(tx) << tx.message();
      for (int row = 0; row < 20; ++row) {
        auto created = province_of(beta)->CreateIn(
            **tx, [row](domain::Province& p) { p.name = "Imported " + std::to_string(row); }, beta.id, kBeta);
        ASSERT_TRUE(created) << created.message();
      }
      if (batch % 3 == 2) {
        if ((*tx)->Rollback()) ++rolled_back;
      } else if ((*tx)->Commit()) {
        ++imported;
      }
    }
  };
  // Statements over many rows at once: bulk inserts, rows moved from one
  // merchant to another (and back to shared), updates that move nothing,
  // bulk deletes. One may meet a concurrent delete or revert and fail.
  const auto bulk = [&] {
    std::mt19937 random(7);
    const std::vector<std::string> statements = {
        "INSERT INTO province (name, merchant_id) SELECT 'Bulk ' || g, CASE g % 3 WHEN 0 THEN NULL WHEN 1 THEN '" +
            kAlpha + "' ELSE '" + kBeta + "' END FROM generate_series(1, 40) g",
        "UPDATE province SET merchant_id = '" + kBeta + "' WHERE id IN "
            "(SELECT id FROM province WHERE merchant_id = '" + kAlpha + "' ORDER BY random() LIMIT 5)",
        "UPDATE province SET merchant_id = NULL WHERE id IN (SELECT id FROM province ORDER BY random() LIMIT 3)",
        "UPDATE district SET name = name || '.' WHERE id IN (SELECT id FROM district ORDER BY random() LIMIT 10)",
        "INSERT INTO activity_log (table_name, record_id, action, user_id, user_name, merchant_id) "
            "SELECT 'province', '" + Id("NONE") + "', 'UPDATE', '" + Id("ADMIN") + "', 'bulk', '" + kAlpha +
            "' FROM generate_series(1, 30)",
        "DELETE FROM activity_log WHERE id IN (SELECT id FROM activity_log WHERE action = 'UPDATE' "
            "ORDER BY random() LIMIT 10)",
        "DELETE FROM postal_code WHERE id IN (SELECT id FROM postal_code ORDER BY random() LIMIT 7)",
    };
    for (int i = 0; i < kRounds * 2; ++i) {
      (void)db_->pool->Exec(statements[random() % statements.size()]);
    }
  };
  std::atomic<bool> writing{true};
  const auto folder = [&] {
    while (writing) {
      if (!db_->pool->Exec("SELECT fold_row_counts()")) ++unfolded;
    }
  };

  std::vector<std::thread> writers;
  writers.emplace_back(creator, Admin(), kShared);
  writers.emplace_back(creator, Staff(kAlpha, "STAFFALPHA"), kAlpha);
  writers.emplace_back(creator, Staff(kBeta, "STAFFBETA"), kBeta);
  writers.emplace_back(deleter);
  writers.emplace_back(deleter);
  writers.emplace_back(reverter);
  writers.emplace_back(importer);
  writers.emplace_back(bulk);
  std::thread folding(folder);
  for (std::thread& writer : writers) writer.join();
  writing = false;
  folding.join();

  // Conflicting writes (a revert putting back a row that exists, a delete
  // meeting a concurrent one) may fail and roll back; the rest must have run.
  EXPECT_GT(deleted, 0);
  EXPECT_GT(reverted, 0);
  EXPECT_GT(imported, 0);
  EXPECT_GT(rolled_back, 0);
  EXPECT_EQ(unfolded, 0);
  EXPECT_GT(db_->Count("postal_code"), 0);
  EXPECT_GT(db_->Count("activity_log", "action = 'REVERT'"), 0);

  EXPECT_EQ(support::KeptCountMismatches(db_->name), std::vector<std::string>{});
  ASSERT_TRUE(db_->pool->Exec("SELECT fold_row_counts()"));
  EXPECT_EQ(support::KeptCountMismatches(db_->name), std::vector<std::string>{}) << "after a last fold";
  EXPECT_LE(db_->Count("row_count_delta"), static_cast<int64_t>(support::kCountedTables.size() * 3)) << "one row per table and merchant once folded";

  // The listings' totals: every row, or the shared rows and the own ones
  // (the activity log: the own entries only).
  auto admin_provinces = province_of(Admin());
  auto alpha_provinces = province_of(Staff(kAlpha, "STAFFALPHA"));
  EXPECT_EQ(ListedTotal(*admin_provinces), db_->Count("province"));
  EXPECT_EQ(ListedTotal(*alpha_provinces), db_->Count("province", "merchant_id IS NULL OR merchant_id = '" + kAlpha + "'"));
  auto admin_log = NewActivityLogUsecase(helper_, Admin());
  auto beta_log = NewActivityLogUsecase(helper_, Staff(kBeta, "STAFFBETA"));
  EXPECT_EQ(ListedTotal(*admin_log), db_->Count("activity_log"));
  EXPECT_EQ(ListedTotal(*beta_log), db_->Count("activity_log", "merchant_id = '" + kBeta + "'"));
}

}  // namespace
}  // namespace usecases
