// Decoding rows from JSON, as the authenticated user is decoded from its
// login record.
#include <gtest/gtest.h>

#include <string>

#include "internal/domain/basic_pricing.h"
#include "internal/domain/cost_component.h"
#include "internal/domain/merchant.h"
#include "internal/domain/user.h"

namespace domain {
namespace {

// A login record: the user's JSON form without "password", keys in byte order.
const char* const kLoginRecord = R"({
  "basic_pricing_by_created_by_relation": null, "blocked": false, "blocked_notes": null,
  "city_by_created_by_relation": null, "cost_component_by_created_by_relation": null,
  "created_by": null, "created_on": "2024-05-01T10:20:30.1234+07:00",
  "district_by_created_by_relation": null, "email": "staff@alpha.local", "id": "01HZUSER000000000000000002",
  "is_active": true, "merchant_by_created_by_relation": null, "merchant_id": "01HZMERCHANT00000000000001",
  "merchant_relation": null, "nick_name": "Alpha Staff", "postal_code_by_created_by_relation": null,
  "province_by_created_by_relation": null, "subdistrict_by_created_by_relation": null,
  "updated_by": null, "updated_on": "2024-05-02T00:00:00Z", "users_role_id": "01HZROLE000000000000000002",
  "users_role_relation": {"created_by": null, "created_on": null, "id": "01HZROLE000000000000000002",
                          "merchant_id": null, "merchant_relation": null, "name": "Merchant Administrator",
                          "role_key": "ADM", "updated_by": null, "updated_on": null,
                          "users_by_users_role_relation": null},
  "undeclared_member": [1, 2, 3]
})";

// The record has no "password" key and has one key that a user does not declare. Neither is an
// error: the missing column stays null and the extra member is ignored. The nested role object
// becomes the loaded users_role_relation.
TEST(FromJSON, DecodesTheLoginRecordWithItsRole) {
  Result<User> user = User::FromJSON(json::Value::parse(kLoginRecord));
  ASSERT_TRUE(user.ok()) << user.message();
  EXPECT_EQ(user->id, "01HZUSER000000000000000002");
  EXPECT_EQ(user->email, "staff@alpha.local");
  EXPECT_EQ(user->password, std::nullopt);
  EXPECT_EQ(user->is_active, true);
  EXPECT_EQ(user->blocked, false);
  EXPECT_EQ(user->blocked_notes, std::nullopt);
  EXPECT_EQ(user->merchant_id, "01HZMERCHANT00000000000001");
  // 2024-05-01T10:20:30.1234 as wall-clock time, with its offset kept.
  EXPECT_EQ(user->created_on, (sql::Timestamp{1714558830123400, 7 * 3600}));
  // 1714608000 seconds is midnight on 2 May 2024, and the suffix Z gives offset 0. In the +07:00
  // value above, the number stands for 10:20:30 as written, not for the instant 03:20:30 UTC.
  EXPECT_EQ(user->updated_on, (sql::Timestamp{1714608000000000, 0}));
  ASSERT_TRUE(user->users_role_relation.has_value());
  EXPECT_EQ(user->users_role_relation->id, "01HZROLE000000000000000002");
  EXPECT_EQ(user->users_role_relation->role_key, "ADM");
  EXPECT_EQ(user->users_role_relation->name, "Merchant Administrator");
}

// Each row is encoded, decoded again and compared with the original, so a compared member that is
// lost or altered on either side shows up as a difference. Members left unset travel as null and
// must come back unset.
TEST(FromJSON, RoundTripsTheJsonForm) {
  User user;
  user.id = "01HZUSER000000000000000001";
  user.email = "admin@veyra.local";
  user.is_active = true;
  // One microsecond must survive as the sixth decimal. The offset is -12600 seconds, that is
  // -03:30, so both the sign and the half hour have to come back.
  user.created_on = sql::Timestamp{1714558830000001, -(3 * 3600 + 30 * 60)};
  user.users_role_relation = UsersRole{};
  user.users_role_relation->role_key = "SPM";
  EXPECT_EQ(User::FromJSON(user.ToJSON()).value(), user);

  Merchant merchant;
  merchant.id = "01HZMERCHANT00000000000001";
  // This text travels as a string inside the JSON form, so it must return character for character.
  merchant.additional_information = sql::JsonText{R"({"segment":"express"})"};
  merchant.active = false;
  EXPECT_EQ(Merchant::FromJSON(merchant.ToJSON()).value(), merchant);

  BasicPricing pricing;
  // 0.1f has no exact binary value, so the number written must lead back to the very same float
  // for the equality to hold.
  pricing.minimum_weight = 0.1f;
  pricing.lead_time = "2-3";
  EXPECT_EQ(BasicPricing::FromJSON(pricing.ToJSON()).value(), pricing);

  CostComponent component;
  component.inc = -7;
  component.component_type = 1;
  component.unit_type = 1;
  EXPECT_EQ(CostComponent::FromJSON(component.ToJSON()).value(), component);
}

// Null is accepted for a plain member and leaves its initial value: id stays "" and component_type
// stays 0. The optional inc ends up as nullopt.
TEST(FromJSON, NullKeepsRequiredMembersAndClearsOptionalOnes) {
  Result<CostComponent> component =
      CostComponent::FromJSON(json::Value::parse(R"({"id": null, "component_type": null, "inc": null})"));
  ASSERT_TRUE(component.ok()) << component.message();
  EXPECT_EQ(component->id, "");
  EXPECT_EQ(component->component_type, 0);
  EXPECT_EQ(component->inc, std::nullopt);
}

// A failure reads as table.column, a colon and the reason. One inside a nested row carries both
// levels, so a bad role_key names users.users_role_relation first and users_roles.role_key second.
// Input that is not an object names only the table.
TEST(FromJSON, WrongTypesAreErrorsNamingTheMember) {
  struct Case {
    const char* json;
    const char* error;
  };
  const Case cases[] = {
      {R"([])", "cannot decode a JSON array as a users row"},
      {R"("text")", "cannot decode a JSON string as a users row"},
      {R"({"email": 5})", "users.email: cannot decode a JSON number as text"},
      {R"({"id": false})", "users.id: cannot decode a JSON boolean as text"},
      {R"({"is_active": "yes"})", "users.is_active: cannot decode a JSON string as boolean"},
      {R"({"created_on": "yesterday"})",
       "users.created_on: parsing time \"yesterday\" as RFC 3339: expected YYYY-MM-DDTHH:MM:SS"},
      {R"({"created_on": 1714558830})", "users.created_on: cannot decode a JSON number as timestamp"},
      {R"({"users_role_relation": "SPM"})",
       "users.users_role_relation: cannot decode a JSON string as a users_roles row"},
      {R"({"users_role_relation": {"role_key": 1}})",
       "users.users_role_relation: users_roles.role_key: cannot decode a JSON number as text"},
  };
  for (const auto& c : cases) {
    Result<User> user = User::FromJSON(json::Value::parse(c.json));
    // An input that decodes by mistake ends the test here, before its message is read; the
    // streamed JSON tells which case it was.
    ASSERT_FALSE(user.ok()) << c.json;
    EXPECT_EQ(user.message(), c.error) << c.json;
  }
}

// The limits are passed by exactly one: 2147483648 lies above the largest 32-bit value and
// -2147483649 below the smallest. A fraction such as 1.5 is refused, not rounded. The rules hold
// for the optional inc and for the plain type members alike.
TEST(FromJSON, IntegersMustBeWholeAndFit32Bits) {
  struct Case {
    const char* json;
    const char* error;
  };
  const Case cases[] = {
      {R"({"inc": 1.5})", "cost_component.inc: cannot decode a JSON number as integer"},
      {R"({"unit_type": "1"})", "cost_component.unit_type: cannot decode a JSON string as integer"},
      {R"({"component_type": 2147483648})",
       "cost_component.component_type: JSON number 2147483648 does not fit a 32-bit integer"},
      {R"({"inc": -2147483649})", "cost_component.inc: JSON number -2147483649 does not fit a 32-bit integer"},
  };
  for (const auto& c : cases) {
    Result<CostComponent> component = CostComponent::FromJSON(json::Value::parse(c.json));
    ASSERT_FALSE(component.ok()) << c.json;
    EXPECT_EQ(component.message(), c.error) << c.json;
  }
  // The smallest 32-bit value is still accepted. The literal 2147483648 already has a wider type
  // before the minus applies, so the comparison is made in that type without wrapping.
  EXPECT_EQ(CostComponent::FromJSON(json::Value::parse(R"({"inc": -2147483648})"))->inc, -2147483648);
}

}  // namespace
}  // namespace domain
