// POST /login and POST /logout through the router, against the test servers.
#include "internal/handlers/router/auth/auth.h"

#include <gtest/gtest.h>

#include "internal/usecases/auth_test_fixture.h"
#include "internal/usecases/login_records.h"
#include "pkg/router/test_request.h"

namespace handlers::auth {
namespace {

// What the tests look at after a request: the status, the parsed body, each Set-Cookie value and
// the error texts recorded on the context.
struct Reply {
  int status = 0;
  json::Value body;
  std::vector<std::string> cookies;
  std::vector<std::string> errors;
};

// Adds a router with the auth routes to the stores of the base fixture. Each test gets a fresh
// engine and handler, so routes and changed settings are set up anew.
class AuthHandlerTest : public auth_test::AuthStores {
 protected:
  void SetUp() override {
    auth_test::AuthStores::SetUp();
    // A skip raised in the base SetUp only leaves that function, so it has to be checked here
    // before the helper is used.
    if (IsSkipped()) return;
    NewAuthHandler(helper_, engine_, {})->Router();
  }

  // Runs one POST through the engine in process, without a socket, so guards and handlers run as
  // routed. The reply body is always parsed, so this suits only routes that answer with JSON.
  Reply Send(const std::string& path, const std::string& body,
             std::initializer_list<std::pair<std::string, std::string>> headers = {}) {
    auto request = router::testing::MakeRequest(router::http::verb::post, path, headers);
    request.body() = body;
    router::Context c(std::move(request), "127.0.0.1");
    engine_.Handle(c);
    Reply reply{c.StatusCode(), json::Value::parse(c.Res().body()), {}, c.Errors()};
    // Set-Cookie may occur more than once, so all header fields are walked instead of looking up a
    // single one.
    for (const auto& field : c.Res()) {
      if (field.name() == router::http::field::set_cookie) reply.cookies.emplace_back(field.value());
    }
    return reply;
  }

  Reply LoginAs(const std::string& email, const std::string& password) {
    return Send("/login", json::Value{{"email", email}, {"password", password}}.dump());
  }

  router::Engine engine_;
};

// The whole body of a failed reply; comparing against it also catches unexpected extra fields.
json::Value Failure(const std::string& message) { return {{"success", false}, {"message", message}}; }

TEST_F(AuthHandlerTest, LoginRepliesTheTokenAndSetsTheCookie) {
  AddUser("eve@example.com", "eve-pass");
  Reply reply = LoginAs("eve@example.com", "eve-pass");
  ASSERT_EQ(reply.status, 200) << reply.body.dump();
  // The token differs per login, so it is read from the reply and then used to build the expected
  // body and cookie.
  const std::string token = reply.body["data"]["token"];
  EXPECT_EQ(reply.body, (json::Value{{"success", true}, {"data", {{"token", token}}}}));
  EXPECT_EQ(reply.cookies, std::vector<std::string>{"token=" + token + "; Path=/; Max-Age=1800; HttpOnly; SameSite=Lax"});
}

TEST_F(AuthHandlerTest, CookieWithoutMaxAgeWhenTheSettingIsZeroOrNotWhole) {
  AddUser("fay@example.com", "fay-pass");
  // Covers both ways to no Max-Age: 0 parses but is treated as none, while "1.5" and "soon" are
  // not whole numbers.
  for (const config::Value& expiry : {config::Value(0), config::Value("1.5"), config::Value("soon")}) {
    // Settings are read at each login, so the change takes effect without building a new handler.
    settings_->Set("cookie", "expiry_time", expiry);
    Reply reply = LoginAs("fay@example.com", "fay-pass");
    ASSERT_EQ(reply.status, 200) << expiry.dump();
    EXPECT_EQ(reply.cookies, std::vector<std::string>{"token=" + reply.body["data"]["token"].get<std::string>() +
                                                      "; Path=/; HttpOnly; SameSite=Lax"});
  }
}

TEST_F(AuthHandlerTest, BindingFailuresAre400BeforeAnyStoreIsUsed) {
  // With no pools or clients left, a login that got past binding could not find its stores, so the
  // expected 400 texts must come from binding.
  pools_->pools.clear();
  clients_->clients.clear();
  const std::string required_email = "Key: 'AuthRequest.Email' Error:Field validation for 'Email' failed on the 'required' tag";
  const std::string required_password =
      "Key: 'AuthRequest.Password' Error:Field validation for 'Password' failed on the 'required' tag";
  // An empty object reports both missing fields, joined by a newline, while an empty body gives
  // "EOF". "1234" fails the minimum length and "12345" passes it, so the last case fails on the
  // address alone.
  const std::pair<std::string, std::string> cases[] = {
      {"{}", required_email + "\n" + required_password},
      {"", "EOF"},
      {R"({"email":"gil@example.com","password":"1234"})",
       "Key: 'AuthRequest.Password' Error:Field validation for 'Password' failed on the 'min' tag"},
      {R"({"email":"not-an-address","password":"12345"})",
       "Key: 'AuthRequest.Email' Error:Field validation for 'Email' failed on the 'email' tag"},
  };
  for (const auto& [body, message] : cases) {
    Reply reply = Send("/login", body);
    EXPECT_EQ(reply.status, 400) << body;
    EXPECT_EQ(reply.body, Failure(message)) << body;
    // The same text must also be recorded on the request, where the request log picks it up.
    EXPECT_EQ(reply.errors, std::vector<std::string>{message}) << body;
    EXPECT_TRUE(reply.cookies.empty());
  }
}

TEST_F(AuthHandlerTest, FailedLoginIs401WithTheUsecaseText) {
  AddUser("hal@example.com", "hal-pass");
  // The user exists and only the password is wrong, yet the reply says "User Not Found", so the
  // text does not reveal that the address is known.
  Reply reply = LoginAs("hal@example.com", "not-hal-pass");
  EXPECT_EQ(reply.status, 401);
  EXPECT_EQ(reply.body, Failure("User Not Found"));
  EXPECT_TRUE(reply.cookies.empty());
}

// Checks the stores as well as the reply: both the record key and the member in the user's index
// must be gone.
TEST_F(AuthHandlerTest, LogoutEndsTheLoginRecordAndClearsTheCookie) {
  const std::string id = AddUser("ivy@example.com", "ivy-pass");
  const std::string token = LoginAs("ivy@example.com", "ivy-pass").body["data"]["token"];
  const std::string bearer = "Bearer " + token;

  Reply out = Send("/logout", "", {{"Authorization", bearer}});
  EXPECT_EQ(out.status, 200);
  EXPECT_EQ(out.body, (json::Value{{"success", true}, {"data", {{"message", "You are logged out"}}}}));
  EXPECT_EQ(out.cookies, std::vector<std::string>{"token=; Path=/; Max-Age=0; HttpOnly; SameSite=Lax"});
  EXPECT_TRUE(Keys("session_login:" + id + ":*").empty());
  EXPECT_TRUE(IndexedTokens(id).empty()) << "the record's index member goes with it";

  // The token is unchanged but its record is deleted, so the guard answers 401 before Logout runs
  // and no cookie is sent.
  Reply again = Send("/logout", "", {{"Authorization", bearer}});
  EXPECT_EQ(again.status, 401);
  EXPECT_EQ(again.body, Failure("Unauthorized"));
  EXPECT_TRUE(again.cookies.empty());
}

TEST_F(AuthHandlerTest, LogoutDeletesOnlyTheMatchedRecord) {
  const std::string id = AddUser("jon@example.com", "jon-pass");
  const std::string token = LoginAs("jon@example.com", "jon-pass").body["data"]["token"];
  const std::string other = "session_login:" + id + ":other-token";
  // Writes a second login for the same user straight into the store; its 60 seconds outlast the
  // test, so only a wrong delete could remove it.
  ASSERT_TRUE(usecases::LoginRecords(*redis_).Write(id, "other-token", "{}", std::chrono::seconds(60)).ok());
  // The token travels in the Cookie header here, which covers the guard's other source besides the
  // bearer header.
  EXPECT_EQ(Send("/logout", "", {{"Cookie", "token=" + token}}).status, 200);
  EXPECT_EQ(Keys("session_login:" + id + ":*"), std::vector<std::string>{other});
  EXPECT_EQ(IndexedTokens(id), std::vector<std::string>{"other-token"});
}

TEST(CookieAttributes, ReadFromTheSettings) {
  using router::SameSite;
  // An unset optional stands for a missing key and a null value for a key without content; both
  // must give the defaults. The other rows mix letter cases, and booleans with their text forms.
  struct Case {
    std::optional<config::Value> same_site, secure;
    SameSite want_same_site;
    bool want_secure;
  } cases[] = {
      {std::nullopt, std::nullopt, SameSite::Lax, false},
      {config::Value(nullptr), config::Value(nullptr), SameSite::Lax, false},
      {"Strict", false, SameSite::Strict, false},
      {"lax", "true", SameSite::Lax, true},
      {"NONE", true, SameSite::None, true},
  };
  for (const auto& c : cases) {
    auto attributes = CookieAttributesFrom(c.same_site, c.secure);
    ASSERT_TRUE(attributes.ok()) << attributes.message();
    EXPECT_EQ(attributes->same_site, c.want_same_site) << config::TextForm(c.same_site);
    EXPECT_EQ(attributes->secure, c.want_secure) << config::TextForm(c.secure);
  }
}

TEST(CookieAttributes, MalformedSettingsAreRefusedNamingTheKey) {
  // Numbers are refused through their text form, so 1 shows up as "1" in the message and does not
  // count as true. The last two rows show that an absent `secure` and an explicit false are
  // refused alike beside None.
  const struct {
    std::optional<config::Value> same_site, secure;
    std::string message;
  } cases[] = {
      {"Laxx", std::nullopt, "cookie.same_site: \"Laxx\" is none of Lax, Strict and None"},
      {config::Value(1), std::nullopt, "cookie.same_site: \"1\" is none of Lax, Strict and None"},
      {std::nullopt, "yes", "cookie.secure: must be true or false, not \"yes\""},
      {std::nullopt, config::Value(1), "cookie.secure: must be true or false, not \"1\""},
      {"None", std::nullopt,
       "cookie.same_site: None needs cookie.secure true (browsers drop a SameSite=None cookie without Secure)"},
      {"None", false,
       "cookie.same_site: None needs cookie.secure true (browsers drop a SameSite=None cookie without Secure)"},
  };
  for (const auto& c : cases) {
    auto attributes = CookieAttributesFrom(c.same_site, c.secure);
    ASSERT_FALSE(attributes.ok()) << c.message;
    EXPECT_EQ(attributes.message(), c.message);
  }
}

}  // namespace
}  // namespace handlers::auth
