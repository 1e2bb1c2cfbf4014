#pragma once
// The service over a fresh database holding the schema and the demo seed, with
// the three demo users logged in: the super-administrator and the staff of the
// merchants Alpha and Beta. Built once per test suite.
#include <nlohmann/json.hpp>
#include <functional>
#include <stdexcept>
#include <string>

#include "tests/support/api_process.h"
#include "tests/support/test_env.h"

namespace support {

// Seed rows the tests refer to.
namespace seed {
inline constexpr const char* kAlpha = "01J0SEED020000000000000001";
inline constexpr const char* kBeta = "01J0SEED020000000000000002";
inline constexpr const char* kAlphaStaff = "01J0SEED030000000000000002";
inline constexpr const char* kJakartaProvince = "01J0SEED040000000000000001";
inline constexpr const char* kJawaBaratProvince = "01J0SEED040000000000000002";
inline constexpr const char* kJakartaSelatanCity = "01J0SEED050000000000000001";
inline constexpr const char* kBandungCity = "01J0SEED050000000000000002";
inline constexpr const char* kKebayoranDistrict = "01J0SEED060000000000000001";
inline constexpr const char* kCoblongDistrict = "01J0SEED060000000000000002";
}  // namespace seed

class SeededService {
 public:
  // `adjust` changes the service's settings before it starts.
  explicit SeededService(const std::string& prefix, const std::function<void(nlohmann::json&)>& adjust = {})
      : db_(SeededDatabase(prefix)), api_(Adjusted(TestSettings(db_, FreePort()), adjust)) {
    admin = Login("admin@veyra.local", "admin12345");
    alpha = Login("staff@alpha.local", "merchant12345");
    beta = Login("staff@beta.local", "merchant12345");
  }

  const std::string& Db() const { return db_; }
  ApiProcess& Api() { return api_; }

  HttpReply Call(const std::string& token, const std::string& method, const std::string& target,
                 const std::string& body = "") {
    return api_.Client().Send(method, target, body, {{"Authorization", "Bearer " + token}});
  }
  HttpReply Call(const std::string& token, const std::string& method, const std::string& target,
                 const nlohmann::json& body) {
    return Call(token, method, target, body.dump());
  }

  // A token of a user of the database, added after the start or seeded.
  std::string Login(const std::string& email, const std::string& password) {
    auto reply = api_.Client().Post("/login", nlohmann::json{{"email", email}, {"password", password}}.dump());
    if (reply.status != 200) throw std::runtime_error("login " + email + ": " + reply.body);
    return nlohmann::json::parse(reply.body)["data"]["token"];
  }

  std::string admin, alpha, beta;

 private:
  static nlohmann::json Adjusted(nlohmann::json settings, const std::function<void(nlohmann::json&)>& adjust) {
    if (adjust) adjust(settings);
    return settings;
  }
  static std::string SeededDatabase(const std::string& prefix) {
    std::string name = FreshDatabase(prefix);
    Exec(name, ReadFile(Env("TEST_SEED")));
    return name;
  }

  std::string db_;
  ApiProcess api_;
};

// The `data` member of a reply envelope.
inline nlohmann::json Data(const HttpReply& reply) { return nlohmann::json::parse(reply.body)["data"]; }

// The envelope's `message`.
inline std::string Message(const HttpReply& reply) {
  return nlohmann::json::parse(reply.body).value("message", std::string());
}

}  // namespace support
