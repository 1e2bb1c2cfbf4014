#pragma once
// The service over a fresh database for end-to-end tests. Unless the options
// say otherwise, the database holds the schema and the demo seed, and the
// three demo users are logged in: the super-administrator and the staff of
// the merchants Alpha and Beta.
#include <nlohmann/json.hpp>

#include <filesystem>
#include <functional>
#include <map>
#include <string>

#include "tests/support/api_process.h"
#include "tests/support/csv_form.h"
#include "tests/support/envelope.h"
#include "tests/support/login.h"
#include "tests/support/test_env.h"

namespace support {

// Seed rows the tests refer to, and rows that tests add beside them.
namespace seed {
inline constexpr const char* kAlpha = "01J0SEED020000000000000001";
inline constexpr const char* kBeta = "01J0SEED020000000000000002";
inline constexpr const char* kAdminUser = "01J0SEED030000000000000001";
inline constexpr const char* kAlphaStaff = "01J0SEED030000000000000002";
inline constexpr const char* kJakartaProvince = "01J0SEED040000000000000001";
inline constexpr const char* kJawaBaratProvince = "01J0SEED040000000000000002";
inline constexpr const char* kJakartaSelatanCity = "01J0SEED050000000000000001";
inline constexpr const char* kBandungCity = "01J0SEED050000000000000002";
inline constexpr const char* kKebayoranDistrict = "01J0SEED060000000000000001";
inline constexpr const char* kCoblongDistrict = "01J0SEED060000000000000002";

// The password of the merchants' staff.
inline constexpr const char* kStaffPassword = "merchant12345";

// A subdistrict of Kebayoran that the seed lacks, for postal codes to name.
inline constexpr const char* kGunungSubdistrict = "01J0TEST100000000000000001";
inline std::string GunungSubdistrict() {
  return std::string("INSERT INTO subdistrict (id, name, province_id, city_id, district_id) VALUES ('") +
         kGunungSubdistrict + "', 'Gunung', '" + kJakartaProvince + "', '" + kJakartaSelatanCity + "', '" +
         kKebayoranDistrict + "');";
}

// A user without a merchant, with the staff's password and, when
// `with_role`, their role.
inline std::string UserWithoutMerchant(const std::string& id, const std::string& nick_name, const std::string& email,
                                       bool with_role = true) {
  return "INSERT INTO users (id, merchant_id, nick_name, email, password, users_role_id) SELECT '" + id + "', NULL, '" +
         nick_name + "', '" + email + "', password, " + (with_role ? "users_role_id" : "NULL") +
         " FROM users WHERE email = 'staff@alpha.local';";
}
}  // namespace seed

struct ServiceOptions {
  // Loads the demo seed on top of the schema and logs its three users in.
  bool demo_seed = true;
  // Runs on the database before the service starts.
  std::string sql = {};
  // Adjusts the settings block before the service starts.
  std::function<void(nlohmann::json&)> settings = {};
  // The folder the service serves under /docs (none when empty).
  std::filesystem::path docs = {};
};

class SeededService {
 public:
  explicit SeededService(const std::string& prefix, const ServiceOptions& options = {})
      : db_(NewDatabase(prefix, options)),
        settings_(NewSettings(db_, options)),
        api_(settings_, /*wait_until_serving=*/true, options.docs) {
    if (!options.demo_seed) return;
    admin = Login("admin@veyra.local", "admin12345");
    alpha = Login("staff@alpha.local", seed::kStaffPassword);
    beta = Login("staff@beta.local", seed::kStaffPassword);
  }

  const std::string& Db() const { return db_; }
  // The settings block the service started with.
  const nlohmann::json& Settings() const { return settings_; }
  ApiProcess& Api() { return api_; }

  HttpReply Call(const std::string& token, const std::string& method, const std::string& target,
                 const std::string& body = "", std::map<std::string, std::string> headers = {}) {
    headers["Authorization"] = "Bearer " + token;
    return api_.Client().Send(method, target, body, headers);
  }
  HttpReply Call(const std::string& token, const std::string& method, const std::string& target, const char* body) {
    return Call(token, method, target, std::string(body));
  }
  HttpReply Call(const std::string& token, const std::string& method, const std::string& target,
                 const nlohmann::json& body) {
    return Call(token, method, target, body.dump());
  }

  // Uploads `csv` as the file `filename` to the import route of the
  // master-data group `group` ("provinces", "postal-codes").
  HttpReply Import(const std::string& token, const std::string& group, const std::string& filename,
                   const std::string& csv) {
    return Call(token, "POST", "/master-data/" + group + "/import", CsvForm(filename, csv), CsvFormHeaders());
  }

  // A token of a user of the database, added after the start or seeded.
  std::string Login(const std::string& email, const std::string& password) {
    return support::Login(api_, email, password);
  }

  std::string admin, alpha, beta;

 private:
  static std::string NewDatabase(const std::string& prefix, const ServiceOptions& options) {
    std::string name = FreshDatabase(prefix);
    if (options.demo_seed) Exec(name, ReadFile(Env("TEST_SEED")));
    if (!options.sql.empty()) Exec(name, options.sql);
    return name;
  }
  static nlohmann::json NewSettings(const std::string& db, const ServiceOptions& options) {
    nlohmann::json settings = TestSettings(db, FreePort());
    if (options.settings) options.settings(settings);
    return settings;
  }

  std::string db_;
  nlohmann::json settings_;
  ApiProcess api_;
};

}  // namespace support
