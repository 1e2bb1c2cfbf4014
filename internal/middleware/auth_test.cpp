// The guard against the shared test Redis: where it looks for the login
// record, what it hands on, and when it refuses.
#include "internal/middleware/auth.h"

#include <gtest/gtest.h>

#include "internal/handlers/router/auth/auth.h"
#include "internal/usecases/auth_test_fixture.h"
#include "pkg/jwt/base64url.h"
#include "pkg/response/response.h"
#include "pkg/router/engine.h"
#include "pkg/router/test_request.h"

namespace middleware {
namespace {

using Headers = std::initializer_list<std::pair<std::string, std::string>>;

class AuthMiddlewareTest : public auth_test::AuthStores {
 protected:
  void SetUp() override {
    auth_test::AuthStores::SetUp();
    if (IsSkipped()) return;
    engine_.POST("/guarded", NewAuthMiddleware(helper_)->Check(), [](router::Context& c) {
      response::Success(c, json::Value{{"auth", c.GetString("auth")}, {"auth_key", c.GetString("auth_key")}});
    });
  }

  // A token whose payload names the user `uid`, unique to this process.
  std::string TokenOf(const std::string& uid, const std::string& tail) {
    return "eyJhbGciOiJIUzI1NiJ9." + jwt::EncodeBase64URL(R"({"uid":")" + uid + R"("})") + "." + tail +
           std::to_string(getpid());
  }

  // Stores a login record under the key form that login writes; returns the key.
  std::string Record(const std::string& uid, const std::string& token, const std::string& value) {
    const std::string key = "session_login:" + uid + ":" + token;
    EXPECT_TRUE(redis_->SetEx(key, value, std::chrono::seconds(60)).ok());
    return key;
  }

  struct Reply {
    int status;
    json::Value body;
  };
  Reply Post(const std::string& path, Headers headers) {
    router::Context c(router::testing::MakeRequest(router::http::verb::post, path, headers), "127.0.0.1");
    engine_.Handle(c);
    return {c.StatusCode(), json::Value::parse(c.Res().body())};
  }
  Reply Post(Headers headers) { return Post("/guarded", headers); }

  bool LookupFailureLogged() {
    for (const logger::Record& line : log_->Records()) {
      if (line.message == "Login record lookup failed") return true;
    }
    return false;
  }

  router::Engine engine_;
};

const json::Value kUnauthorized = {{"success", false}, {"message", "Unauthorized"}};

TEST_F(AuthMiddlewareTest, AdmitsByHeaderOrCookieAndHandsTheRecordOn) {
  const std::string token = TokenOf(Id("A"), "sigA");
  const std::string key = Record(Id("A"), token, R"({"id":"A"})");
  const json::Value admitted = {{"success", true}, {"data", {{"auth", R"({"id":"A"})"}, {"auth_key", key}}}};

  for (const Headers& headers : {Headers{{"Authorization", "bearer " + token}},
                                 Headers{{"Cookie", "token=" + token}},
                                 Headers{{"Authorization", "Token " + token}, {"Cookie", "token=" + token}}}) {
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

TEST_F(AuthMiddlewareTest, OnlyTheRecordUnderTheTokensOwnUidAdmits) {
  const std::string token = TokenOf(Id("B"), "sigB");
  Record(Id("B"), token, R"({"id":"B"})");
  // Pattern characters in a token are plain characters of a key.
  for (const std::string& probe : {std::string("*"), token.substr(0, token.size() - 1) + "*",
                                   token.substr(0, token.size() - 1) + "?", TokenOf(Id("B"), "*")}) {
    Reply reply = Post({{"Authorization", "Bearer " + probe}});
    EXPECT_EQ(reply.status, 401) << probe;
    EXPECT_EQ(reply.body, kUnauthorized) << probe;
  }
  // A record filed under another user id than the token's claim does not admit it.
  const std::string claims_c = TokenOf(Id("C"), "sigC");
  Record(Id("D"), claims_c, R"({"id":"D"})");
  EXPECT_EQ(Post({{"Authorization", "Bearer " + claims_c}}).body, kUnauthorized);

  const std::string starred = TokenOf(Id("E"), "st*r");
  Record(Id("E"), starred, R"({"id":"E"})");
  EXPECT_EQ(Post({{"Authorization", "Bearer " + starred}}).status, 200);
}

TEST_F(AuthMiddlewareTest, TokensWithoutAUidAreRefusedWithoutAskingRedis) {
  clients_->clients.clear();
  for (const std::string& token : {std::string("no-dots"), std::string("a.b.c"),
                                   "x." + jwt::EncodeBase64URL(R"({"uid":7})") + ".y"}) {
    EXPECT_EQ(Post({{"Authorization", "Bearer " + token}}).body, kUnauthorized) << token;
  }
  EXPECT_FALSE(LookupFailureLogged());
  EXPECT_EQ(Post({}).body, kUnauthorized);
}

// A "slave" that cannot be read gives way to "master"; without either the
// request is refused and the failure logged.
TEST_F(AuthMiddlewareTest, AsksMasterWhenSlaveCannotBeReadAndRefusesWithoutEither) {
  const std::string token = TokenOf(Id("F"), "lonely");
  Record(Id("F"), token, "{}");
  clients_->clients.erase("slave");
  EXPECT_EQ(Post({{"Authorization", "Bearer " + token}}).status, 200);
  EXPECT_FALSE(LookupFailureLogged());
  clients_->clients.erase("master");
  EXPECT_EQ(Post({{"Authorization", "Bearer " + token}}).body, kUnauthorized);
  EXPECT_TRUE(LookupFailureLogged());
}

TEST_F(AuthMiddlewareTest, AnswersUnavailableWhenRedisCannotBeReached) {
  redis::Options nowhere;
  nowhere.port = redis::testing::FreePort();
  clients_->clients["slave"] = redis::Unopened(nowhere);
  const Reply reply = Post({{"Authorization", "Bearer " + TokenOf(Id("G"), "unreachable")}});
  EXPECT_EQ(reply.status, 503);
  EXPECT_EQ(reply.body, (json::Value{{"success", false}, {"message", std::string(redis::kRedisUnavailable)}}));
  EXPECT_TRUE(LookupFailureLogged());
}

// "master" as a second client of the same server, closed: had the guard asked
// it after "slave" found nothing, the failure would be logged.
TEST_F(AuthMiddlewareTest, OneServerUnderBothNamesIsAskedOnce) {
  auto master = redis::Open(redis::testing::SharedServer());
  ASSERT_TRUE(master.ok()) << master.message();
  (*master)->Close();
  clients_->clients["master"] = *master;
  EXPECT_EQ(Post({{"Authorization", "Bearer " + TokenOf(Id("G"), "gone")}}).body, kUnauthorized);
  EXPECT_FALSE(LookupFailureLogged());
}

// "slave" is a server of its own that never receives the records that login
// writes on "master", as a replica that has not caught up.
TEST_F(AuthMiddlewareTest, ALoginIsAdmittedAtOnceBehindALaggingReplica) {
  redis::testing::PrivateServer replica;
  auto slave = redis::Open(replica.options());
  ASSERT_TRUE(slave.ok()) << slave.message();
  clients_->clients["slave"] = *slave;
  handlers::auth::NewAuthHandler(helper_, engine_, {})->Router();
  AddUser("lag@example.com", "lag-pass");

  auto request = router::testing::MakeRequest(router::http::verb::post, "/login", {});
  request.body() = R"({"email":"lag@example.com","password":"lag-pass"})";
  router::Context login(std::move(request), "127.0.0.1");
  engine_.Handle(login);
  ASSERT_EQ(login.StatusCode(), 200) << login.Res().body();
  const std::string token = json::Value::parse(login.Res().body())["data"]["token"];
  const Headers bearer = {{"Authorization", "Bearer " + token}};

  EXPECT_EQ(Post(bearer).status, 200);
  EXPECT_EQ(Post("/logout", bearer).status, 200);
  EXPECT_EQ(Post(bearer).body, kUnauthorized);
  EXPECT_EQ(Post("/logout", bearer).body, kUnauthorized);
  EXPECT_EQ(Keys("session_login:*:" + token), std::vector<std::string>{});
}

}  // namespace
}  // namespace middleware
