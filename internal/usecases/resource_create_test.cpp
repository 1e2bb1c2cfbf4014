// The create rule of the shared use-case machinery, on the province resource:
// a shared row (no merchant) is created only by the super-administrator,
// whoever calls the use case and with whatever merchant it is handed.
#include "internal/usecases/province.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "internal/logger/recording_logger.h"
#include "internal/usecases/activity_log_test_env.h"

namespace usecases {
namespace {

using activity_log_test::MasterOnly;
using support::Id;

const std::string kMerchant = Id("MERCHANT");

// Without a role key the relation stays unset, which is a different case from a role whose key
// gives no rights; the table below covers both.
domain::User Caller(const std::optional<std::string>& role_key, const std::optional<std::string>& merchant_id) {
  domain::User user;
  user.id = Id("USER");
  user.merchant_id = merchant_id;
  if (role_key) {
    domain::UsersRole role;
    role.id = Id("ROLE");
    role.role_key = *role_key;
    user.users_role_relation = role;
  }
  return user;
}

class ResourceCreateTest : public activity_log_test::DatabaseSuite {
 protected:
  // The rows a create refers to: the merchant that owns a created province and the user named as
  // its author.
  static void SetUpTestSuite() {
    Start("INSERT INTO merchant (id, name) VALUES ('" + kMerchant + "', 'Kargo');"
          "INSERT INTO users (id, nick_name) VALUES ('" + Id("USER") + "', 'Budi')");
  }

  std::shared_ptr<logger::RecordingLogger> log_ = std::make_shared<logger::RecordingLogger>();
};

TEST_F(ResourceCreateTest, OnlyTheSuperAdministratorCreatesSharedRows) {
  // The caller's merchant and the row's merchant vary separately, because a refusal depends on the
  // merchant asked for the row as well as on who asks. "spm" is refused where "SPM" passes, so the
  // role key is compared with case.
  const struct {
    const char* name;
    std::optional<std::string> role_key;
    std::optional<std::string> caller_merchant;
    std::optional<std::string> row_merchant;
    bool created;
  } cases[] = {
      {"super-administrator, shared row", "SPM", std::nullopt, std::nullopt, true},
      {"merchant user, own row", "ADM", kMerchant, kMerchant, true},
      {"merchant user, shared row", "ADM", kMerchant, std::nullopt, false},
      {"merchant user without merchant", "ADM", std::nullopt, std::nullopt, false},
      {"user without role or merchant", std::nullopt, std::nullopt, std::nullopt, false},
      {"role key differs in case", "spm", std::nullopt, std::nullopt, false},
  };
  const auto helper = helpers::NewHelper(nullptr, MasterOnly(db_->pool), log_, nullptr);
  for (const auto& c : cases) {
    // Read again for each case, since the cases share one database and the accepted ones add rows:
    // the first two cases leave two more provinces before the third starts.
    const int64_t provinces = db_->Count("province");
    const int64_t entries = db_->Count("activity_log");
    auto created = NewProvinceUsecase(helper, Caller(c.role_key, c.caller_merchant))
                       ->Create([](domain::Province& row) { row.name = "Riau"; }, Id("USER"), c.row_merchant);
    EXPECT_EQ(created.ok(), c.created) << c.name;
    if (created) {
      // The row carries the merchant passed to Create, not one taken from the caller.
      EXPECT_EQ(created->merchant_id, c.row_merchant) << c.name;
      continue;
    }
    // CreateIn refuses before it fills or inserts the row, and Create writes its log entry only
    // after the transaction succeeds, so both counts must stay as they were.
    EXPECT_EQ(created.message(), kSharedRowsForbidden) << c.name;
    EXPECT_EQ(db_->Count("province"), provinces) << c.name;
    EXPECT_EQ(db_->Count("activity_log"), entries) << c.name;
  }
}

}  // namespace
}  // namespace usecases
