// The delete step of a resource's rules: the delete then runs in one
// transaction with that step, and a failing step rolls back everything but
// the activity-log entry, which was written on a connection of its own.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "internal/domain/moda.h"
#include "internal/domain/package_type.h"
#include "internal/usecases/activity_log_test_env.h"
#include "internal/usecases/moda.h"
#include "internal/usecases/resource.h"

namespace usecases {
namespace {

using activity_log_test::MasterOnly;
using support::Id;

// Transport modes whose delete first removes the package types named after
// them ("of <id>"), and refuses to go on for the mode named "Stuck".
struct DependentsFirstRules : ModaRules {
  static Status BeforeDelete(sql::Tx& tx, const domain::Moda& row) {
    auto removed = tx.Table("package_type").Where("name = ?", "of " + row.id).Delete();
    if (!removed) return removed.error();
    if (row.name == "Stuck") return Err("dependents refused");
    return {};
  }
};

class DependentsFirstUsecase : public ResourceUsecase<DependentsFirstRules, ModaUsecaseInterface> {
 public:
  using ResourceUsecase::ResourceUsecase;
};

class ResourceDelete : public activity_log_test::DatabaseSuite {
 protected:
  static DependentsFirstUsecase Usecase() {
    domain::User admin;
    admin.id = Id("ADMIN");
    admin.users_role_relation.emplace().role_key = "SPM";
    return DependentsFirstUsecase(
        helpers::NewHelper(nullptr, MasterOnly(db_->pool), nullptr, nullptr), admin);
  }
  // A transport mode with one package type named after it; returns its id.
  static std::string ModeWithDependent(const std::string& name) {
    auto created = Usecase().Create([&name](domain::Moda& row) { row.name = name; }, Id("ADMIN"), std::nullopt);
    EXPECT_TRUE(created.ok()) << created.message();
    db_->Exec("INSERT INTO package_type (name) VALUES ('of " + created->id + "')");
    return created->id;
  }
};

TEST_F(ResourceDelete, StepAndDeleteCommitTogetherOrNotAtAll) {
  const std::string road = ModeWithDependent("Road");
  ASSERT_TRUE(Usecase().Delete(road).ok());
  EXPECT_EQ(db_->Count("moda", "id = '" + road + "'"), 0);
  EXPECT_EQ(db_->Count("package_type", "name = 'of " + road + "'"), 0);
  EXPECT_EQ(db_->Count("activity_log", "record_id = '" + road + "' AND action = 'DELETE'"), 1);

  const std::string stuck = ModeWithDependent("Stuck");
  Status refused = Usecase().Delete(stuck);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.message(), "dependents refused");
  EXPECT_EQ(db_->Count("moda", "id = '" + stuck + "'"), 1);
  EXPECT_EQ(db_->Count("package_type", "name = 'of " + stuck + "'"), 1) << "the step's own delete is rolled back";
  EXPECT_EQ(db_->Count("activity_log", "record_id = '" + stuck + "' AND action = 'DELETE'"), 1)
      << "the entry was committed on its own connection";

  EXPECT_EQ(Usecase().Delete(Id("NOPE")).message(), "record not found");
}

}  // namespace
}  // namespace usecases
