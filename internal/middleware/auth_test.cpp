// The guard against the shared test Redis: where it looks for the login
// record, what it hands on, and when it refuses.
#include "internal/middleware/auth.h"

#include <gtest/gtest.h>

#include "internal/usecases/auth_test_fixture.h"
#include "pkg/response/response.h"
#include "pkg/router/engine.h"
#include "pkg/router/test_request.h"

namespace middleware {
namespace {

class AuthMiddlewareTest : public auth_test::AuthStores {
 protected:
  void SetUp() override {
    auth_test::AuthStores::SetUp();
    if (IsSkipped()) return;
    engine_.POST("/guarded", NewAuthMiddleware(helper_)->Check(), [](router::Context& c) {
      response::Success(c, json::Value{{"auth", c.GetString("auth")}, {"auth_key", c.GetString("auth_key")}});
    });
  }

  // Stores a login record of a user of this fixture; returns its key.
  std::string Record(const std::string& user_tail, const std::string& token, const std::string& value) {
    const std::string key = "session_login:" + Id(user_tail) + ":" + token;
    EXPECT_TRUE(redis_->SetEx(key, value, std::chrono::seconds(60)).ok());
    return key;
  }

  std::string Token(const std::string& name) { return name + "-" + std::to_string(getpid()); }

  struct Reply {
    int status;
    json::Value body;
  };
  Reply Post(std::initializer_list<std::pair<std::string, std::string>> headers) {
    router::Context c(router::testing::MakeRequest(router::http::verb::post, "/guarded", headers), "127.0.0.1");
    engine_.Handle(c);
    return {c.StatusCode(), json::Value::parse(c.Res().body())};
  }

  router::Engine engine_;
};

const json::Value kUnauthorized = {{"success", false}, {"message", "Unauthorized"}};

TEST_F(AuthMiddlewareTest, AdmitsByHeaderOrCookieAndHandsTheRecordOn) {
  const std::string token = Token("tok.A_1");
  const std::string key = Record("A", token, R"({"id":"A"})");
  const json::Value admitted = {{"success", true}, {"data", {{"auth", R"({"id":"A"})"}, {"auth_key", key}}}};

  for (const auto& headers : {std::initializer_list<std::pair<std::string, std::string>>{{"Authorization", "bearer " + token}},
                              {{"Cookie", "token=" + token}},
                              {{"Authorization", "Token " + token}, {"Cookie", "token=" + token}}}) {
    Reply reply = Post(headers);
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body, admitted);
  }

  bool set_auth_logged = false;
  for (const logger::Record& line : log_->Records()) {
    EXPECT_EQ(line.message.find(token), std::string::npos) << line.message;
    set_auth_logged |= line.message == R"(Set Auth : {"id":"A"})";
  }
  EXPECT_TRUE(set_auth_logged);
}

TEST_F(AuthMiddlewareTest, PatternCharactersInATokenMatchOnlyThemselves) {
  const std::string token = Token("abc");
  Record("B", token, R"({"id":"B"})");
  for (const std::string& probe : {std::string("*"), "*" + token.substr(1), "?" + token.substr(1),
                                   "[a]" + token.substr(1), token.substr(0, 2) + "*"}) {
    Reply reply = Post({{"Authorization", "Bearer " + probe}});
    EXPECT_EQ(reply.status, 401) << probe;
    EXPECT_EQ(reply.body, kUnauthorized) << probe;
  }
  const std::string starred = Token("st*r");
  Record("C", starred, R"({"id":"C"})");
  EXPECT_EQ(Post({{"Authorization", "Bearer " + starred}}).status, 200);
}

TEST_F(AuthMiddlewareTest, RefusesWithoutExactlyOneRecord) {
  const std::string shared = Token("shared");
  Record("D", shared, "{}");
  Record("E", shared, "{}");
  EXPECT_EQ(Post({{"Authorization", "Bearer " + shared}}).body, kUnauthorized);
  EXPECT_EQ(Post({{"Authorization", "Bearer " + Token("none")}}).body, kUnauthorized);
  EXPECT_EQ(Post({}).body, kUnauthorized);
}

TEST_F(AuthMiddlewareTest, RefusesWithoutTheRedisConnection) {
  const std::string token = Token("lonely");
  Record("F", token, "{}");
  clients_->clients.erase("slave");
  EXPECT_EQ(Post({{"Authorization", "Bearer " + token}}).body, kUnauthorized);
  const auto lines = log_->Records();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back().message, "Login record lookup failed");
}

}  // namespace
}  // namespace middleware
