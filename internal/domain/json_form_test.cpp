// The JSON form of rows: golden texts written from the rules (columns by
// name, then relations and reverse lists; unloaded lists and relations to
// merchant and users_roles null; other relations the nested empty form).
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "internal/domain/activity_log.h"
#include "internal/domain/basic_pricing.h"
#include "internal/domain/basic_pricing_component.h"
#include "internal/domain/city.h"
#include "internal/domain/cost_component.h"
#include "internal/domain/district.h"
#include "internal/domain/merchant.h"
#include "internal/domain/moda.h"
#include "internal/domain/package_type.h"
#include "internal/domain/postal_code.h"
#include "internal/domain/province.h"
#include "internal/domain/subdistrict.h"
#include "internal/domain/user.h"
#include "internal/domain/users_role.h"

namespace domain {
namespace {

// Wall-clock microseconds since 1970-01-01 of a civil date and time.
int64_t Micros(int y, unsigned mo, unsigned d, int h, int mi, int s, int64_t us = 0) {
  using namespace std::chrono;
  // Counts whole days from the epoch; 1 May 2024 gives 19844. Holding the count as int64_t keeps
  // the products built on it in 64 bits.
  const int64_t days = sys_days(year_month_day{year(y), month(mo), day(d)}).time_since_epoch().count();
  // For 2024-05-01 10:20:30 this runs through 19844 * 24 + 10 = 476266 hours and 28575980 minutes
  // to 1714558830000000 microseconds. The seconds product is worked out in int, which is ample for
  // 0 to 59. The last argument is added as it is, so 123400 means .1234 of a second.
  return ((days * 24 + h) * 60 + mi) * 60 * 1'000'000 + s * 1'000'000 + us;
}

// A helper that returns a value cannot use the ASSERT macros, which return void. A failed encoding
// is therefore recorded with EXPECT, and the empty string returned makes the caller's comparison
// fail as well.
std::string Encoded(const json::Value& value) {
  Result<std::string> text = json::Encode(value);
  EXPECT_TRUE(text.ok()) << text.message();
  return text.ok() ? text.value() : "";
}

// A user with nothing loaded nests no object: its lists, merchant and role are all null. The text
// is complete with its closing brace, so it can be placed whole inside other golden texts. It must
// stay above the strings built from it, since such constants are initialised from top to bottom
// within a file.
const std::string kEmptyUser =
    R"({"id":"","merchant_id":null,"nick_name":null,"email":null,"password":null,"is_active":null,)"
    R"("users_role_id":null,"blocked":null,"blocked_notes":null,"created_by":null,"created_on":null,)"
    R"("updated_by":null,"updated_on":null,"basic_pricing_by_created_by_relation":null,)"
    R"("city_by_created_by_relation":null,"cost_component_by_created_by_relation":null,)"
    R"("district_by_created_by_relation":null,"merchant_by_created_by_relation":null,)"
    R"("postal_code_by_created_by_relation":null,"province_by_created_by_relation":null,)"
    R"("subdistrict_by_created_by_relation":null,"merchant_relation":null,"users_role_relation":null})";

// The part of a province that follows its columns, without an opening brace but with the closing
// one. Both the empty province and the one read from a row end with it, because reading a row
// loads no relations.
const std::string kProvinceLists =
    R"("basic_pricing_by_province_destination_relation":null,"basic_pricing_by_province_source_relation":null,)"
    R"("city_by_province_relation":null,"district_by_province_relation":null,)"
    R"("merchant_by_province_relation":null,"postal_code_by_province_relation":null,)"
    R"("merchant_relation":null,"users_relation":)" +
    kEmptyUser + R"(,"subdistrict_by_province_relation":null})";

// The seven columns end in a comma so that kProvinceLists can follow directly and close the
// object.
const std::string kEmptyProvince =
    R"({"id":"","name":null,"created_by":null,"created_on":null,"updated_by":null,"updated_on":null,)"
    R"("merchant_id":null,)" +
    kProvinceLists;

// Of the nine members after the columns only users_relation is an object; the other eight are
// null.
TEST(JsonForm, EmptyProvinceNestsOnlyAnEmptyUser) { EXPECT_EQ(Encoded(Province{}.ToJSON()), kEmptyProvince); }

// Follows one row from database values to JSON text. A null value comes out as null, and a zero
// offset is printed as Z. The fraction 123400 microseconds is cut to .1234, while a whole second
// gets no fraction at all.
TEST(JsonForm, ProvinceReadFromTheDatabase) {
  // The first list holds the column names and the second their values, matched by position, so a
  // change to one list needs the same change in the other.
  sql::Row row{
      {"id", "name", "created_by", "created_on", "updated_by", "updated_on", "merchant_id"},
      {std::string("01HZX3V4B5C6D7E8F9G0H1J2K3"), std::string("Jawa <Barat>"),
       std::string("01HZUSER000000000000000001"), sql::Timestamp{Micros(2024, 5, 1, 10, 20, 30, 123400), 0},
       std::monostate{}, sql::Timestamp{Micros(2024, 5, 2, 0, 0, 0), 0}, std::string("01HZMERCHANT00000000000001")}};
  Result<Province> province = Province::FromRow(row);
  ASSERT_TRUE(province.ok()) << province.message();
  EXPECT_EQ(Encoded(province->ToJSON()),
            R"({"id":"01HZX3V4B5C6D7E8F9G0H1J2K3","name":"Jawa \u003cBarat\u003e",)"
            R"("created_by":"01HZUSER000000000000000001","created_on":"2024-05-01T10:20:30.1234Z",)"
            R"("updated_by":null,"updated_on":"2024-05-02T00:00:00Z","merchant_id":"01HZMERCHANT00000000000001",)" +
                kProvinceLists);
}

// The empty user appears twice, inside the province and again as the city's own users_relation.
// Nesting stops there, because an empty user holds no object and merchant_relation is null in the
// city, the province and the user.
TEST(JsonForm, EmptyCityNestsAnEmptyProvinceWithItsEmptyUser) {
  EXPECT_EQ(Encoded(City{}.ToJSON()),
            R"({"id":"","name":null,"province_id":null,"created_by":null,"created_on":null,"updated_by":null,)"
            R"("updated_on":null,"merchant_id":null,"port":null,"basic_pricing_by_city_destination_relation":null,)"
            R"("basic_pricing_by_city_source_relation":null,"merchant_relation":null,"province_relation":)" +
                kEmptyProvince + R"(,"users_relation":)" + kEmptyUser +
                R"(,"district_by_city_relation":null,"merchant_by_city_relation":null,)"
                R"("postal_code_by_city_relation":null,"subdistrict_by_city_relation":null})");
}

// A moda writes the id in created_by although it has no users_relation beside it, so a set id
// column does not imply a nested object.
TEST(JsonForm, ModaHasNoNestedObject) {
  Moda moda;
  moda.id = "01HZMODA000000000000000001";
  moda.name = "Sea";
  moda.created_by = "01HZUSER000000000000000001";
  // The offset of 25200 seconds is printed as +07:00, and the clock time stays as given instead of
  // being shifted to UTC. The half second drops its trailing zeros and becomes .5.
  moda.created_on = sql::Timestamp{Micros(2024, 5, 1, 10, 20, 30, 500000), 7 * 3600};  // set in memory
  EXPECT_EQ(Encoded(moda.ToJSON()),
            R"({"id":"01HZMODA000000000000000001","name":"Sea","merchant_id":null,)"
            R"("created_by":"01HZUSER000000000000000001","created_on":"2024-05-01T10:20:30.5+07:00",)"
            R"("updated_by":null,"updated_on":null,"basic_pricing_by_moda_relation":null,"merchant_relation":null})");
}

// component_type and unit_type are not optional, so an empty component writes 0 for them, while
// its unset optional columns, inc among them, write null.
TEST(JsonForm, CostComponentWritesItsTypesAsIntegers) {
  // The ending is the same for the empty component and for the one read from a row, since neither
  // has a relation loaded. The added brace closes the component, not the user, whose text brings
  // its own.
  const std::string tail = R"("basic_pricing_component_by_cost_component_relation":null,"merchant_relation":null,)"
                           R"("users_relation":)" +
                           kEmptyUser + "}";
  EXPECT_EQ(Encoded(CostComponent{}.ToJSON()),
            R"({"id":"","name":null,"merchant_id":null,"created_by":null,"created_on":null,"updated_by":null,)"
            R"("updated_on":null,"inc":null,"code":null,"value":null,"component_type":0,"unit_type":0,)" +
                tail);

  // Integers arrive in the row as int64_t while the members are int32_t, so FromRow has to convert
  // them. std::monostate stands for a database null and leaves the optional unset. The 6
  // microseconds must be padded to .000006 in the text.
  sql::Row row{
      {"id", "name", "merchant_id", "created_by", "created_on", "updated_by", "updated_on", "inc", "code", "value",
       "component_type", "unit_type"},
      {std::string("01HZCOST000000000000000003"), std::string("Insurance"), std::monostate{},
       std::string("01HZUSER000000000000000001"), sql::Timestamp{Micros(2024, 1, 2, 3, 4, 5, 6), 0}, std::monostate{},
       std::monostate{}, int64_t{3}, std::string("INS"), std::string("FRT * 0.002"), int64_t{1}, int64_t{0}}};
  Result<CostComponent> component = CostComponent::FromRow(row);
  ASSERT_TRUE(component.ok()) << component.message();
  EXPECT_EQ(Encoded(component->ToJSON()),
            R"({"id":"01HZCOST000000000000000003","name":"Insurance","merchant_id":null,)"
            R"("created_by":"01HZUSER000000000000000001","created_on":"2024-01-02T03:04:05.000006Z",)"
            R"("updated_by":null,"updated_on":null,"inc":3,"code":"INS","value":"FRT * 0.002",)"
            R"("component_type":1,"unit_type":0,)" +
                tail);
}

// Builds a user as it looks with its role loaded. The user's users_role_id and the role's own id
// are set separately to the same text, so a change to one needs the other. merchant_id,
// blocked_notes and the updated columns are left unset and must show as null.
User AdminWithRole() {
  User user;
  user.id = "01HZUSER000000000000000001";
  user.nick_name = "Administrator";
  user.email = "admin@veyra.local";
  user.password = "$2b$10$abc";
  user.is_active = true;
  user.users_role_id = "01HZROLE000000000000000001";
  user.blocked = false;
  user.created_on = sql::Timestamp{Micros(2024, 5, 1, 10, 20, 30), 0};
  UsersRole role;
  role.id = "01HZROLE000000000000000001";
  role.name = "Super Administrator";
  role.role_key = "SPM";
  user.users_role_relation = role;
  return user;
}

// A loaded role takes the place of the null with its full form. The role writes its list of users
// and its merchant as null, so the output does not lead back to the user. The password column is
// written like the others, which means that a form without it has to be made outside ToJSON.
TEST(JsonForm, UserRendersItsLoadedRoleAndNothingElse) {
  EXPECT_EQ(Encoded(AdminWithRole().ToJSON()),
            R"({"id":"01HZUSER000000000000000001","merchant_id":null,"nick_name":"Administrator",)"
            R"("email":"admin@veyra.local","password":"$2b$10$abc","is_active":true,)"
            R"("users_role_id":"01HZROLE000000000000000001","blocked":false,"blocked_notes":null,)"
            R"("created_by":null,"created_on":"2024-05-01T10:20:30Z","updated_by":null,"updated_on":null,)"
            R"("basic_pricing_by_created_by_relation":null,"city_by_created_by_relation":null,)"
            R"("cost_component_by_created_by_relation":null,"district_by_created_by_relation":null,)"
            R"("merchant_by_created_by_relation":null,"postal_code_by_created_by_relation":null,)"
            R"("province_by_created_by_relation":null,"subdistrict_by_created_by_relation":null,)"
            R"("merchant_relation":null,"users_role_relation":{"id":"01HZROLE000000000000000001",)"
            R"("name":"Super Administrator","merchant_id":null,"created_by":null,"created_on":null,)"
            R"("updated_by":null,"updated_on":null,"role_key":"SPM","users_by_users_role_relation":null,)"
            R"("merchant_relation":null}})");
}

TEST(JsonForm, RealAndJsonbColumns) {
  BasicPricing pricing;
  // Widened to double, 1.1f is about 1.1000000238. The encoded text must be the short 1.1, without
  // the digits that the widening brings to light.
  pricing.minimum_weight = 1.1f;
  EXPECT_EQ(Encoded(pricing.ToJSON()["minimum_weight"]), "1.1");

  Merchant merchant;
  // The column's text is written as a JSON string with its quotes escaped, not as a nested object.
  // The space after the colon is still there in the result, which shows that the text is not
  // parsed and laid out anew.
  merchant.additional_information = sql::JsonText{R"({"segment": "express"})"};
  merchant.active = true;
  EXPECT_EQ(Encoded(merchant.ToJSON()["additional_information"]), R"("{\"segment\": \"express\"}")");
  EXPECT_EQ(Encoded(merchant.ToJSON()["active"]), "true");
}

// Lists the keys of an empty row in the order ToJSON wrote them. This relies on json::Value
// keeping insertion order: if it sorted its keys, "created_by" would come before "id" and the
// wanted lists would not match.
template <class T>
std::string Keys() {
  // A named value stays alive through the whole loop, whereas a temporary inside the range
  // expression could be gone before the first step.
  const json::Value row = T{}.ToJSON();
  std::string keys;
  // The text is empty only before the first member, so the separator is left out just there: "id",
  // then "id name", with no space at either end.
  for (const auto& member : row.items()) keys += (keys.empty() ? "" : " ") + member.key();
  return keys;
}

// Pins the key order of fourteen row types along with their table names. Readers of the JSON text
// and of the table name both depend on these strings, so a renamed or moved entry in a Layout has
// to be matched here on purpose.
TEST(JsonForm, EveryRowTypeHasItsTableAndKeyOrder) {
  struct Case {
    std::string keys;
    std::string_view table;
    std::string want;
  };
  // Runs parallel to the cases below and is matched to them by index alone. A new row type must be
  // added at the same position in both arrays, or names are compared with the wrong type.
  const std::string_view tables[] = {Province::TableName(),     City::TableName(),
                                     District::TableName(),     Subdistrict::TableName(),
                                     PostalCode::TableName(),   Moda::TableName(),
                                     PackageType::TableName(),  CostComponent::TableName(),
                                     BasicPricing::TableName(), BasicPricingComponent::TableName(),
                                     Merchant::TableName(),     User::TableName(),
                                     UsersRole::TableName(),    ActivityLog::TableName()};
  // Each wanted list gives the columns first and the JSON-only members after them. For District
  // that is kColumns followed by kLinks, so moving an entry in either tuple changes the text. The
  // links are not sorted throughout: in the city, users_relation stands before
  // district_by_city_relation.
  const Case cases[] = {
      {Keys<Province>(), "province",
       "id name created_by created_on updated_by updated_on merchant_id "
       "basic_pricing_by_province_destination_relation basic_pricing_by_province_source_relation "
       "city_by_province_relation district_by_province_relation merchant_by_province_relation "
       "postal_code_by_province_relation merchant_relation users_relation "
       "subdistrict_by_province_relation"},
      {Keys<City>(), "city",
       "id name province_id created_by created_on updated_by updated_on merchant_id port "
       "basic_pricing_by_city_destination_relation basic_pricing_by_city_source_relation "
       "merchant_relation province_relation users_relation district_by_city_relation "
       "merchant_by_city_relation postal_code_by_city_relation subdistrict_by_city_relation"},
      {Keys<District>(), "district",
       "id name province_id city_id created_by created_on updated_by updated_on merchant_id "
       "basic_pricing_by_district_destination_relation basic_pricing_by_district_source_relation "
       "city_relation merchant_relation province_relation users_relation merchant_by_district_relation "
       "postal_code_by_district_relation subdistrict_by_district_relation"},
      {Keys<Subdistrict>(), "subdistrict",
       "id name province_id city_id district_id created_by created_on updated_by updated_on merchant_id "
       "basic_pricing_by_subdistrict_destination_relation basic_pricing_by_subdistrict_source_relation "
       "merchant_by_subdistrict_relation postal_code_by_subdistrict_relation city_relation "
       "district_relation merchant_relation province_relation users_relation"},
      {Keys<PostalCode>(), "postal_code",
       "id postal_code province_id city_id district_id subdistrict_id created_by created_on updated_by "
       "updated_on merchant_id basic_pricing_by_postal_code_destination_relation "
       "basic_pricing_by_postal_code_source_relation city_relation district_relation merchant_relation "
       "province_relation subdistrict_relation users_relation"},
      {Keys<Moda>(), "moda",
       "id name merchant_id created_by created_on updated_by updated_on basic_pricing_by_moda_relation "
       "merchant_relation"},
      {Keys<PackageType>(), "package_type",
       "id name merchant_id created_by created_on updated_by updated_on basic_pricing_by_id_relation "
       "merchant_relation"},
      {Keys<CostComponent>(), "cost_component",
       "id name merchant_id created_by created_on updated_by updated_on inc code value component_type "
       "unit_type basic_pricing_component_by_cost_component_relation merchant_relation users_relation"},
      {Keys<BasicPricing>(), "basic_pricing",
       "id province_source_id city_source_id district_source_id subdistrict_source_id "
       "postal_code_source_id province_destination_id city_destination_id district_destination_id "
       "subdistrict_destination_id postal_code_destination_id merchant_id created_by created_on "
       "updated_by updated_on package_type_id moda_id lead_time minimum_weight city_destination_relation "
       "city_source_relation district_destination_relation district_source_relation merchant_relation "
       "moda_relation package_type_relation postal_code_destination_relation postal_code_source_relation "
       "province_destination_relation province_source_relation subdistrict_destination_relation "
       "subdistrict_source_relation users_relation basic_pricing_component_by_basic_pricing_relation"},
      {Keys<BasicPricingComponent>(), "basic_pricing_component",
       "id cost_component_id value basic_pricing_id basic_pricing_relation cost_component_relation"},
      {Keys<Merchant>(), "merchant",
       "id name address email telp additional_information active created_by created_on updated_by "
       "updated_on province_id city_id district_id subdistrict_id postal_code "
       "basic_pricing_by_merchant_relation city_by_merchant_relation cost_component_by_merchant_relation "
       "district_by_merchant_relation city_relation district_relation province_relation "
       "subdistrict_relation users_relation moda_by_merchant_relation package_type_by_merchant_relation "
       "postal_code_by_merchant_relation province_by_merchant_relation subdistrict_by_merchant_relation "
       "users_by_merchant_relation users_roles_by_merchant_relation"},
      {Keys<User>(), "users",
       "id merchant_id nick_name email password is_active users_role_id blocked blocked_notes created_by "
       "created_on updated_by updated_on basic_pricing_by_created_by_relation "
       "city_by_created_by_relation cost_component_by_created_by_relation "
       "district_by_created_by_relation merchant_by_created_by_relation "
       "postal_code_by_created_by_relation province_by_created_by_relation "
       "subdistrict_by_created_by_relation merchant_relation users_role_relation"},
      {Keys<UsersRole>(), "users_roles",
       "id name merchant_id created_by created_on updated_by updated_on role_key "
       "users_by_users_role_relation merchant_relation"},
      {Keys<ActivityLog>(), "activity_log",
       "id table_name record_id action old_data new_data cascade_data user_id user_name merchant_id "
       "created_on"},
  };
  // Must come before the loop, which takes its bound from the cases but also indexes the tables;
  // with fewer tables it would read past their end. ASSERT leaves the test, where EXPECT would
  // carry on into the loop.
  ASSERT_EQ(std::size(cases), std::size(tables));
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(tables[i], cases[i].table);
    // The whole list is compared as one string, so a missing, extra or swapped key fails alike.
    // The table name is streamed because the index is not shown.
    EXPECT_EQ(cases[i].keys, cases[i].want) << cases[i].table;
  }
}

// Nested objects are compared with the ToJSON result of their own empty type instead of a written
// text. The tariff would make a very long golden text, and a column added to a nested type does
// not need a second change here.
TEST(JsonForm, EmptyBasicPricingNestsEmptyAreasCatalogueAndUser) {
  const json::Value pricing = BasicPricing{}.ToJSON();
  EXPECT_EQ(pricing["province_source_relation"], Province{}.ToJSON());
  EXPECT_EQ(pricing["postal_code_destination_relation"], PostalCode{}.ToJSON());
  EXPECT_EQ(pricing["moda_relation"], Moda{}.ToJSON());
  EXPECT_EQ(pricing["package_type_relation"], PackageType{}.ToJSON());
  EXPECT_EQ(pricing["users_relation"], User{}.ToJSON());
  // The merchant and the list of components are null, unlike the areas, the catalogue entries and
  // the user, which appear as empty objects.
  EXPECT_TRUE(pricing["merchant_relation"].is_null());
  EXPECT_TRUE(pricing["basic_pricing_component_by_basic_pricing_relation"].is_null());
  // The component nests the whole empty tariff.
  EXPECT_EQ(BasicPricingComponent{}.ToJSON()["basic_pricing_relation"], pricing);
}

}  // namespace
}  // namespace domain
