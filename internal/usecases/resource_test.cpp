// The write extension points of the shared use-case machinery, against the
// test database: writes inside a caller's transaction, and the steps a call
// runs inside its write's transaction.
#include "internal/usecases/resource.h"

#include <gtest/gtest.h>

#include <string>

#include "internal/domain/moda.h"
#include "internal/domain/package_type.h"
#include "internal/usecases/activity_log_test_env.h"
#include "internal/usecases/moda.h"

namespace usecases {
namespace {

using activity_log_test::MasterOnly;
using support::Id;
using Changes = ModaUsecaseInterface::Changes;

const std::string kMerchant = Id("MERCHANT");

// A merchant user without a role, so it may write rows of kMerchant but not shared ones.
domain::User Staff() {
  domain::User user;
  user.id = Id("STAFF");
  user.merchant_id = kMerchant;
  return user;
}

class ResourceWrites : public activity_log_test::DatabaseSuite {
 protected:
  static void SetUpTestSuite() { Start("INSERT INTO merchant (id, name) VALUES ('" + kMerchant + "', 'Kargo')"); }

  static std::unique_ptr<ModaUsecaseInterface> Usecase() {
    return NewModaUsecase(helpers::NewHelper(nullptr, MasterOnly(db_->pool), nullptr, nullptr),
                          Staff());
  }
  // Captures the name by value, as the returned Changes is used after the argument is gone. The
  // lambda becomes the `fill` step through the converting constructor of Changes.
  static Changes Named(std::string name) {
    return [name](domain::Moda& row) { row.name = name; };
  }
};

TEST_F(ResourceWrites, CreateInAndUpdateInBelongToTheCallersTransaction) {
  auto tx = db_->pool->Begin();
  ASSERT_TRUE(tx.ok()) << tx.message();
  // Each call builds a new use case; what ties the create to the update below is the transaction
  // alone.
  auto created = Usecase()->CreateIn(**tx, Named("Rail"), Staff().id, kMerchant);
  ASSERT_TRUE(created.ok()) << created.message();
  EXPECT_EQ(created->id.size(), 26u);
  EXPECT_EQ(created->merchant_id, kMerchant);
  // Finds the row although it is not committed, because the lookup runs in the same transaction as
  // the insert.
  auto renamed = Usecase()->UpdateIn(**tx, created->id, Named("Rail freight"), Staff().id);
  ASSERT_TRUE(renamed.ok()) << renamed.message();
  EXPECT_EQ(db_->Count("moda", "id = '" + created->id + "'"), 0) << "not visible before the caller commits";
  ASSERT_TRUE((*tx)->Rollback().ok());
  EXPECT_EQ(db_->Count("moda", "id = '" + created->id + "'"), 0);

  auto batch = db_->pool->Begin();
  ASSERT_TRUE(batch.ok());
  // Two creates share one transaction and become visible with its single commit.
  for (const char* name : {"Barge", "Truck"})
    ASSERT_TRUE(Usecase()->CreateIn(**batch, Named(name), Staff().id, kMerchant).ok());
  ASSERT_TRUE((*batch)->Commit().ok());
  EXPECT_EQ(db_->Count("moda", "name IN ('Barge', 'Truck') AND merchant_id = '" + kMerchant + "'"), 2);
  EXPECT_EQ(db_->Count("activity_log", "table_name = 'moda'"), 0) << "the caller's batch is not logged";

  // Inserted without a merchant, directly in SQL, since Staff could not create a shared row
  // through the use case.
  db_->Exec("INSERT INTO moda (id, name) VALUES ('" + Id("SHARED") + "', 'Shared')");
  auto outside = db_->pool->Begin();
  ASSERT_TRUE(outside.ok());
  // The scoped lookup in Rewrite finds no row, so the error is the same as for an unknown id and
  // nothing is written.
  auto refused = Usecase()->UpdateIn(**outside, Id("SHARED"), Named("Mine"), Staff().id);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.message(), "record not found") << "a merchant user reaches only its own rows";
}

TEST_F(ResourceWrites, StepsRunInsideTheWriteAndTheirFailureRollsItBack) {
  std::string seen_id;
  Changes changes = Named("Air");
  // Runs after `fill`, so the name is already "Air" and the insert writes "Air cargo". The id is
  // still empty, as the row gets it from what the insert returns.
  changes.before = [](sql::Tx&, domain::Moda& row) -> Status {
    if (!row.id.empty()) return Err("the row has an id before its insert");
    row.name = *row.name + " cargo";
    return {};
  };
  // Gets the row with its new id and writes through the same transaction, so the package type
  // commits or rolls back with the transport mode.
  changes.after = [&](sql::Tx& tx, domain::Moda& row) -> Status {
    seen_id = row.id;
    auto nested = tx.Insert(domain::PackageType::TableName(), {{"name", "for " + row.id}});
    if (!nested) return nested.error();
    return {};
  };
  auto created = Usecase()->Create(changes, Staff().id, kMerchant);
  ASSERT_TRUE(created.ok()) << created.message();
  EXPECT_EQ(created->name, "Air cargo");
  EXPECT_EQ(seen_id, created->id);
  EXPECT_EQ(db_->Count("package_type", "name = 'for " + created->id + "'"), 1);
  EXPECT_EQ(db_->Count("activity_log", "record_id = '" + created->id + "' AND action = 'CREATE'"), 1);

  // Inserts a row and then fails, to show that the step's own writes are undone too.
  changes.after = [](sql::Tx& tx, domain::Moda& row) -> Status {
    (void)tx.Insert(domain::PackageType::TableName(), {{"name", "orphan of " + *row.name}});
    return Err("component rows refused");
  };
  // Only `fill` and `after` are replaced; the `before` step still applies, so "Sea" becomes "Sea
  // cargo", the name the checks below look for.
  changes.fill = [](domain::Moda& row) { row.name = "Sea"; };
  auto failed = Usecase()->Create(changes, Staff().id, kMerchant);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.message(), "component rows refused");
  EXPECT_EQ(db_->Count("moda", "name = 'Sea cargo'"), 0);
  EXPECT_EQ(db_->Count("package_type", "name = 'orphan of Sea cargo'"), 0);
  // Create logs only once its transaction has succeeded, so a failed `after` leaves no entry.
  EXPECT_EQ(db_->Count("activity_log", "new_data->>'name' = 'Sea cargo'"), 0);

  // A new Changes with no `before` step: the update writes "Air freight", then `after` fails and
  // the rollback leaves "Air cargo".
  Changes update = Named("Air freight");
  update.after = [](sql::Tx&, domain::Moda&) -> Status { return Err("update refused"); };
  auto not_updated = Usecase()->Update(created->id, update, Staff().id);
  ASSERT_FALSE(not_updated.ok());
  EXPECT_EQ(not_updated.message(), "update refused");
  EXPECT_EQ(db_->Count("moda", "id = '" + created->id + "' AND name = 'Air cargo'"), 1);
}

}  // namespace
}  // namespace usecases
