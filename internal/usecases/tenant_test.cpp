/*
 * Runs Tenant::ReachesOwn over a table of callers and recorded merchants, with a helper that
 * builds each caller from a role key and an optional merchant.
 */
#include "internal/usecases/tenant.h"

#include <gtest/gtest.h>

namespace usecases {
namespace {

// The role relation has to be created before its key is set; IsSuperAdmin takes a user without one
// for an ordinary caller.
domain::User Caller(const std::string& role_key, std::optional<std::string> merchant_id) {
  domain::User user;
  user.id = "u1";
  user.merchant_id = std::move(merchant_id);
  user.users_role_relation.emplace().role_key = role_key;
  return user;
}

TEST(Tenant, ReachesOwnOnlyTheCallersMerchant) {
  const std::optional<std::string> alpha = "m-alpha", beta = "m-beta", none;
  // Two empty optionals compare equal, so the case with no merchant on either side fails if
  // ReachesOwn drops its has_value() test.
  const struct {
    const char* name;
    domain::User caller;
    std::optional<std::string> merchant;
    bool reaches;
  } cases[] = {
      {"super-administrator, a merchant's", Caller("SPM", none), alpha, true},
      {"super-administrator, no merchant's", Caller("SPM", none), none, true},
      {"merchant user, own merchant's", Caller("ADM", alpha), alpha, true},
      {"merchant user, another merchant's", Caller("ADM", alpha), beta, false},
      {"merchant user, no merchant's", Caller("ADM", alpha), none, false},
      {"merchant user without merchant, no merchant's", Caller("ADM", none), none, false},
      {"merchant user without merchant, a merchant's", Caller("ADM", none), alpha, false},
  };
  for (const auto& c : cases) EXPECT_EQ(Tenant(c.caller).ReachesOwn(c.merchant), c.reaches) << c.name;
}

}  // namespace
}  // namespace usecases
