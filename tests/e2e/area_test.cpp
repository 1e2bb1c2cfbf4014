// The lower levels of the delivery area (cities, districts, subdistricts and
// postal codes) where they differ from each other: members, filters, order,
// the city listing's inner join, the postal code's text time stamp, and
// parent ids that need not agree with each other.
#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <vector>

#include "tests/support/seeded_suite.h"

namespace {

using nlohmann::json;
using support::Column;
using support::Data;
using support::Message;
namespace seed = support::seed;

// Exercises the area endpoints as the administrator and as users of two merchants, on the seeded
// provinces and cities plus one subdistrict loaded at the start of the suite. Most tests create or
// look up rows by their parent ids and compare the decoded replies. SQL is used where the
// endpoints are not enough: to insert a city without a province and to read a stored time stamp as
// it is.
constexpr const char* kSubdistrict = seed::kGunungSubdistrict;

class Areas : public support::SeededSuite<> {
 protected:
  static void SetUpTestSuite() { Start({.sql = seed::GunungSubdistrict()}); }

  // Builds a full request body in which only the code varies. The update test sends the same form
  // with PUT, so the parents stay as they were and just the code changes.
  static json PostalCode(const std::string& code) {
    return {{"postal_code", code},
            {"province_id", seed::kJakartaProvince},
            {"city_id", seed::kJakartaSelatanCity},
            {"district_id", seed::kKebayoranDistrict},
            {"subdistrict_id", kSubdistrict}};
  }
};

TEST_F(Areas, CityPortIsRequiredAndFreeText) {
  json body = {{"name", "Bekasi"}, {"province_id", seed::kJawaBaratProvince}};
  // The first pass sends no port at all and the second sends an empty one. Both get the same
  // message, so an empty string counts as missing.
  for (const json& port : {json(nullptr), json("")}) {
    if (!port.is_null()) body["port"] = port;
    auto refused = S().Call(S().alpha, "POST", "/master-data/cities/", body);
    EXPECT_EQ(refused.status, 400);
    EXPECT_EQ(Message(refused),
              "Key: 'CreateCityRequest.Port' Error:Field validation for 'Port' failed on the 'required' tag");
  }
  // Angle brackets, an ampersand and quotes must come back exactly as sent, with no escaping or
  // trimming applied to the stored text.
  body["port"] = "Pelabuhan <Marunda> & \"Cilincing\"";
  auto created = S().Call(S().alpha, "POST", "/master-data/cities/", body);
  ASSERT_EQ(created.status, 201) << created.body;
  EXPECT_EQ(Data(created)["port"], body["port"]);
}

TEST_F(Areas, PostalCodesHaveNoMinimumLengthAndSortAsText) {
  // Created out of order on purpose. As text, "100" sorts before "9" because the first characters
  // decide, whereas a numeric order would put 9 second.
  for (const char* code : {"9", "10", "100", "1"}) {
    auto created = S().Call(S().admin, "POST", "/master-data/postal-codes/", PostalCode(code));
    ASSERT_EQ(created.status, 201) << code << ": " << created.body;
  }
  for (const std::string* token : {&S().admin, &S().beta}) {
    // The codes of this test's subdistrict (the seed holds others).
    auto all = S().Call(*token, "GET", std::string("/master-data/postal-codes/?subdistrict_id=") + kSubdistrict);
    ASSERT_EQ(all.status, 200);
    EXPECT_EQ(Column(Data(all), "postal_code"), (std::vector<std::string>{"1", "10", "100", "9"}));
  }
  // The filter matches the whole code: 10 does not bring in "100", although that row begins with
  // the same characters.
  EXPECT_EQ(Column(Data(S().Call(S().beta, "GET", "/master-data/postal-codes/?postal_code=10")), "postal_code"),
            std::vector<std::string>{"10"});
}

TEST_F(Areas, FiltersCombineWithAndWithinTheCallersRows) {
  auto by_city = Data(S().Call(S().alpha, "GET", std::string("/master-data/districts/?city_id=") + seed::kBandungCity));
  EXPECT_EQ(Column(by_city, "name"), std::vector<std::string>{"Coblong"});
  auto both = Data(S().Call(S().alpha, "GET",
                            std::string("/master-data/districts/?city_id=") + seed::kBandungCity +
                                "&province_id=" + seed::kJawaBaratProvince));
  EXPECT_EQ(Column(both, "name"), std::vector<std::string>{"Coblong"});
  // Bandung's district exists and so do districts of Jakarta, but no single row meets both
  // conditions. Filters joined by OR would return some here.
  auto disagreeing = Data(S().Call(
      S().alpha, "GET",
      std::string("/master-data/districts/?city_id=") + seed::kBandungCity + "&province_id=" + seed::kJakartaProvince));
  EXPECT_EQ(disagreeing, json::array());

  // Cities of Jawa Barat: the shared Bandung and Beta's Cimahi; Alpha sees only Bandung.
  const std::string jawa_barat = std::string("/master-data/cities/?province_id=") + seed::kJawaBaratProvince;
  EXPECT_EQ(Column(Data(S().Call(S().admin, "GET", jawa_barat)), "name"),
            (std::vector<std::string>{"Bandung", "Cimahi"}));
  EXPECT_EQ(Column(Data(S().Call(S().alpha, "GET", jawa_barat)), "name"), std::vector<std::string>{"Bandung"});
  // Adding a port that Alpha's only visible city in Jawa Barat does not have empties the list, so
  // this filter too is combined with the others.
  EXPECT_EQ(Data(S().Call(S().alpha, "GET", jawa_barat + "&port=Tanjung%20Priok")), json::array());
}

TEST_F(Areas, CityListingLeavesOutCitiesWithoutTheirProvince) {
  // The merchant is left NULL as well, so both callers below can see the city and its absence from
  // the listing comes from the missing province alone.
  support::Exec(S().Db(),
                "INSERT INTO city (id, name, province_id) VALUES ('01J0TEST050000000000000001', 'Orphan', NULL)");
  // A length of -1 asks for all rows on one page, which is why recordsTotal can be compared with
  // the number of names returned.
  const json everything = {{"draw", 1}, {"length", -1}};
  for (const std::string* token : {&S().admin, &S().alpha}) {
    auto listing = Data(S().Call(*token, "POST", "/master-data/cities/list", everything));
    const auto names = Column(listing["data"], "name");
    EXPECT_EQ(std::count(names.begin(), names.end(), "Orphan"), 0);
    EXPECT_EQ(listing["recordsTotal"], names.size()) << "not counted either";
    const auto unpaged = Column(Data(S().Call(*token, "GET", "/master-data/cities/")), "name");
    EXPECT_EQ(std::count(unpaged.begin(), unpaged.end(), "Orphan"), 1);
    // The plain GET returns exactly one city more than the listing, so the orphan is the only row
    // on which the two differ.
    EXPECT_EQ(unpaged.size(), names.size() + 1);
  }
  auto named = Data(S().Call(S().admin, "POST", "/master-data/cities/list",
                             json{{"draw", 1}, {"length", -1}, {"additional_filter", {{"name", "Surabaya"}}}}));
  // A listing row has these five members and no port. The province's name comes from the join,
  // which explains why a city without a province has no place here.
  EXPECT_EQ(named["data"], json::array({{{"name", "Surabaya"},
                                         {"province_name", "Jawa Timur"},
                                         {"province_id", "01J0SEED040000000000000003"},
                                         {"merchant_id", nullptr},
                                         {"id", "01J0SEED050000000000000003"}}}));
}

TEST_F(Areas, PostalCodeUpdatedOnIsZonedTextWhileCreatedOnIsATimestamp) {
  // Accepts a space between date and time, an optional fraction of one to six digits that does not
  // end in zero, and a required offset: "2024-05-01 10:20:30.1234+07:00" matches, while a fraction
  // of ".1230" or a trailing Z does not.
  const std::regex zoned(R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}(\.\d{0,5}[1-9])?[+-]\d{2}:\d{2})");
  const std::regex rfc3339(R"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}(\.\d+)?(Z|[+-]\d{2}:\d{2}))");
  auto created = S().Call(S().alpha, "POST", "/master-data/postal-codes/", PostalCode("12140"));
  ASSERT_EQ(created.status, 201) << created.body;
  const std::string id = Data(created)["id"];
  const std::string path = "/master-data/postal-codes/" + id;
  const json before = Data(S().Call(S().alpha, "GET", path));
  // The time stamp is already set by the create, before any update has taken place.
  EXPECT_TRUE(std::regex_match(before["updated_on"].get<std::string>(), zoned)) << before["updated_on"];

  ASSERT_EQ(S().Call(S().alpha, "PUT", path, PostalCode("12150")).status, 200);
  const json after = Data(S().Call(S().alpha, "GET", path));
  const std::string updated_on = after["updated_on"];
  EXPECT_TRUE(std::regex_match(updated_on, zoned)) << updated_on;
  EXPECT_TRUE(std::regex_match(after["created_on"].get<std::string>(), rfc3339)) << after["created_on"];
  // The update must leave the creation time alone, down to the same text in the reply.
  EXPECT_EQ(after["created_on"], before["created_on"]);
  // Reading the column without a cast and getting the identical string shows that the reply passes
  // the stored text through and does not format it.
  EXPECT_EQ(support::Query(S().Db(), "SELECT updated_on FROM postal_code WHERE id = '" + id + "'")[0][0], updated_on)
      << "stored as the same text";
  EXPECT_EQ(after["postal_code"], "12150");
}

TEST_F(Areas, ParentIdsNeedNotAgreeWithEachOther) {
  // A district may name a city that lies in another province than its own.
  const json body = {{"name", "Cross"}, {"province_id", seed::kJakartaProvince}, {"city_id", seed::kBandungCity}};
  auto created = S().Call(S().alpha, "POST", "/master-data/districts/", body);
  ASSERT_EQ(created.status, 201) << created.body;
  EXPECT_EQ(Data(created)["city_id"], seed::kBandungCity);
  EXPECT_EQ(Data(created)["province_id"], seed::kJakartaProvince);
  // The body names no merchant: the new district takes that of the calling user.
  EXPECT_EQ(Data(created)["merchant_id"], seed::kAlpha);
}

}  // namespace
