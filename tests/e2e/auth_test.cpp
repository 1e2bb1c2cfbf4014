// Login, the guard and logout through HTTP against the real service.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <map>
#include <string>
#include <utility>

#include "pkg/helpers/password.h"
#include "tests/support/api_process.h"
#include "tests/support/envelope.h"
#include "tests/support/ids.h"
#include "tests/support/login.h"
#include "tests/support/seeded_suite.h"

namespace {

using nlohmann::json;

// Kim of a role with the key "ADM", and two accounts that may not log in:
// one blocked, one inactive.
std::string Users() {
  // The role id is made once and reused below, because the users' rows refer to it through
  // users_role_id.
  const std::string role = support::Id("ROLE");
  // Cost 4 is the lowest bcrypt accepts, which keeps hashing quick in a test. If hashing failed,
  // value() would throw here instead of storing an unusable password.
  std::string sql = "INSERT INTO users_roles (id, name, role_key) VALUES ('" + role + "', 'Staff', 'ADM');"
                    "INSERT INTO users (id, nick_name, email, password, users_role_id) VALUES ('" +
                    support::Id("KIM") + "', 'Kim', 'kim@example.com', '" + helpers::HashBcrypt("kim-pass", 4).value() +
                    "', '" + role + "');";
  // Each pair is an id name and the SQL text for is_active and blocked, in that order. "true,
  // true" is an active but blocked account; "false, NULL" is an inactive one whose blocked flag is
  // unset.
  for (const auto& [id, state] : {std::pair{"BLOCKED", "true, true"}, std::pair{"INACTIVE", "false, NULL"}}) {
    sql += "INSERT INTO users (id, nick_name, email, password, users_role_id, is_active, blocked) VALUES ('" +
           support::Id(id) + "', 'Off', 'off@example.com', '" + helpers::HashBcrypt("off-pass", 4).value() + "', '" +
           role + "', " + state + ");";
  }
  return sql;
}

class Auth : public support::SeededSuite<> {
 protected:
  static void SetUpTestSuite() { Start({.demo_seed = false, .sql = Users()}); }

  // The body goes out as raw text, so that tests can also send empty or incomplete bodies.
  static support::HttpReply Login(const std::string& body) { return S().Api().Client().Post("/login", body); }
  static std::string Token() { return support::Login(S().Api(), "kim@example.com", "kim-pass"); }
  static support::HttpReply Logout(const std::map<std::string, std::string>& headers) {
    return S().Api().Client().Post("/logout", "", headers);
  }
};

// Compared with the raw reply, so key order and spacing count too.
constexpr const char* kUnauthorized = R"({"success":false,"message":"Unauthorized"})";

// The token is taken from the reply itself and then put into the expected body and cookie, so both
// must carry the same value. A second login while that token is live returns it again, and the
// closing logout ends that session for the tests that follow.
TEST_F(Auth, LoginSetsTheCookieAndRepeatsTheToken) {
  auto reply = Login(R"({"email":"kim@example.com","password":"kim-pass"})");
  ASSERT_EQ(reply.status, 200) << reply.body;
  const std::string token = support::Data(reply)["token"];
  EXPECT_EQ(reply.body, R"({"success":true,"data":{"token":")" + token + R"("}})");
  EXPECT_EQ(reply.Header("Set-Cookie"), "token=" + token + "; Path=/; Max-Age=3600; HttpOnly; SameSite=Lax");
  EXPECT_EQ(Token(), token);
  EXPECT_EQ(Logout({{"Authorization", "Bearer " + token}}).status, 200);
}

TEST_F(Auth, LogoutByLowerCaseBearerThenTheTokenIsRefused) {
  const std::string token = Token();
  auto out = Logout({{"Authorization", "bearer " + token}});
  EXPECT_EQ(out.status, 200);
  EXPECT_EQ(out.body, R"({"success":true,"data":{"message":"You are logged out"}})");
  EXPECT_EQ(out.Header("Set-Cookie"), "token=; Path=/; Max-Age=0; HttpOnly; SameSite=Lax");

  // This request uses the usual spelling of the scheme, so the 401 can only come from the token
  // having been logged out.
  auto again = Logout({{"Authorization", "Bearer " + token}});
  EXPECT_EQ(again.status, 401);
  EXPECT_EQ(again.body, kUnauthorized);
}

// One token serves all three requests, so the accepted one has to come last: it logs the token
// out, and a refusal after it would prove nothing.
TEST_F(Auth, CookieStandsInForTheHeaderUnlessTheyDisagree) {
  const std::string token = Token();
  EXPECT_EQ(Logout({{"Authorization", "Token other"}, {"Cookie", "token=" + token}}).body, kUnauthorized);
  // This header and the next are identical. Only the cookie differs, so its agreement with the
  // token decides between 401 and 200.
  EXPECT_EQ(Logout({{"Authorization", "Bearer " + token + " extra"}, {"Cookie", "token=other"}}).body, kUnauthorized);
  EXPECT_EQ(Logout({{"Authorization", "Bearer " + token + " extra"}, {"Cookie", "token=" + token}}).status, 200);
}

TEST_F(Auth, BadBodiesAre400AndReachTheRequestLog) {
  auto empty_object = Login("{}");
  EXPECT_EQ(empty_object.status, 400);
  // One line per missing field, joined by a newline. The raw reply holds that newline escaped,
  // which is why the comparison below is made on parsed JSON.
  const std::string lines =
      "Key: 'AuthRequest.Email' Error:Field validation for 'Email' failed on the 'required' tag\n"
      "Key: 'AuthRequest.Password' Error:Field validation for 'Password' failed on the 'required' tag";
  EXPECT_EQ(support::Envelope(empty_object), (json{{"success", false}, {"message", lines}}));

  // No bytes at all is a different failure from an empty object: parsing ends at once, and the
  // message is EOF rather than a list of fields.
  auto empty = Login("");
  EXPECT_EQ(empty.status, 400);
  EXPECT_EQ(empty.body, R"({"success":false,"message":"EOF"})");

  // The log may reach the file after the reply has arrived, so the test polls until both messages
  // are there. On a timeout the log is printed with the failure.
  EXPECT_TRUE(S().Api().WaitFor(S().Api().Root() / "logs" / "app.log", [](const std::string& log) {
    return log.find("failed on the 'required' tag") != std::string::npos && log.find(R"("msg":"EOF")") != std::string::npos;
  })) << S().Api().AppLog();
}

TEST_F(Auth, WrongPasswordIs401UserNotFound) {
  auto reply = Login(R"({"email":"kim@example.com","password":"not-kim-pass"})");
  EXPECT_EQ(reply.status, 401);
  EXPECT_EQ(reply.body, R"({"success":false,"message":"User Not Found"})");
}

// A blocked or inactive account, and a right password followed by a NUL byte
// and more, get the reply of a wrong password, so accounts cannot be probed.
TEST_F(Auth, BlockedInactiveAndNulSuffixedLoginsAnswerLikeAWrongPassword) {
  const std::string bodies[] = {
      R"({"email":"off@example.com","password":"off-pass"})",
      R"({"email":"kim@example.com","password":"kim-pass\u0000junk"})",
      R"({"email":"kim@example.com","password":"kim-pass\u0000"})",
  };
  for (const std::string& body : bodies) {
    auto reply = Login(body);
    EXPECT_EQ(reply.status, 401) << body;
    EXPECT_EQ(reply.body, R"({"success":false,"message":"User Not Found"})") << body;
  }
}

// An id of any length counts under its route's pattern, whether the guard
// admits the request or not, so a logged-in caller cannot add series.
TEST_F(Auth, MetricsCountAnOddIdUnderItsRouteWithOrWithoutAToken) {
  auto client = S().Api().Client();
  // The status of an admitted request is not fixed here; it must only differ from 401, so that the
  // two requests land in separate series.
  const auto admitted = client.Get("/master-data/modas/notaulid-x1", {{"Authorization", "Bearer " + Token()}});
  ASSERT_NE(admitted.status, 401) << admitted.body;
  EXPECT_EQ(client.Get("/master-data/modas/notaulid-x2").status, 401);

  const std::string text = client.Get("/metrics").body;
  // For the refused request the text searched for ends in
  // path="/master-data/modas/:id",status="401"}. The count after it is left out, since other
  // requests may add to it.
  for (const std::string& status : {std::to_string(admitted.status), std::string("401")}) {
    EXPECT_NE(text.find(R"(http_requests_total{method="GET",path="/master-data/modas/:id",status=")" + status + "\"}"),
              std::string::npos)
        << status;
  }
  // Both ids begin with "notaulid", so this one search shows that neither reached a label.
  EXPECT_EQ(text.find("notaulid"), std::string::npos);
}

// A service of its own whose settings choose the cookie's attributes: the
// login cookie and the clearing cookie of logout carry them alike.
TEST_F(Auth, ConfiguredCookieAttributesReachLoginAndLogout) {
  // The second service uses the suite's database, so Kim's account exists there too, but listens
  // on a port of its own.
  auto settings = support::TestSettings(S().Db(), support::FreePort());
  // The setting is given in lower case, while the cookie is expected to spell it "Strict".
  settings["cookie"]["same_site"] = "strict";
  settings["cookie"]["secure"] = true;
  support::ApiProcess api(settings);
  auto login = api.Client().Post("/login", R"({"email":"kim@example.com","password":"kim-pass"})");
  ASSERT_EQ(login.status, 200) << login.body;
  const std::string token = support::Data(login)["token"];
  EXPECT_EQ(login.Header("Set-Cookie"), "token=" + token + "; Path=/; Max-Age=3600; HttpOnly; Secure; SameSite=Strict");

  // No Authorization header is sent, so the cookie alone has to identify the session.
  auto out = api.Client().Post("/logout", "", {{"Cookie", "token=" + token}});
  EXPECT_EQ(out.status, 200);
  EXPECT_EQ(out.Header("Set-Cookie"), "token=; Path=/; Max-Age=0; HttpOnly; Secure; SameSite=Strict");
}

// A front end served from another origin that the settings list: its
// preflight is answered, and login, the cookie and logout work across
// origins; an unlisted origin gets no sharing headers, so its page cannot read
// the reply.
TEST_F(Auth, AListedOriginLogsInAcrossOriginsWithTheCookie) {
  auto settings = support::TestSettings(S().Db(), support::FreePort());
  // A braced list with one string becomes a JSON array of one element, which is the shape this
  // setting needs.
  settings["cors"]["allowed_origins"] = {"https://app.example"};
  support::ApiProcess api(settings);
  auto client = api.Client();
  const std::map<std::string, std::string> from_app = {{"Origin", "https://app.example"}};

  auto preflight = client.Send("OPTIONS", "/login", "",
                               {{"Origin", "https://app.example"},
                                {"Access-Control-Request-Method", "POST"},
                                {"Access-Control-Request-Headers", "content-type"}});
  EXPECT_EQ(preflight.status, 204);
  EXPECT_EQ(preflight.Header("Access-Control-Allow-Origin"), "https://app.example");
  EXPECT_EQ(preflight.Header("Access-Control-Allow-Credentials"), "true");
  EXPECT_NE(preflight.Header("Access-Control-Allow-Headers").find("Content-Type"), std::string::npos);
  // The answer depends on the Origin header, and Vary tells caches not to reuse it for another
  // origin.
  EXPECT_EQ(preflight.Header("Vary"), "Origin");

  auto login = client.Post("/login", R"({"email":"kim@example.com","password":"kim-pass"})", from_app);
  ASSERT_EQ(login.status, 200) << login.body;
  EXPECT_EQ(login.Header("Access-Control-Allow-Origin"), "https://app.example");
  const std::string token = support::Data(login)["token"];
  EXPECT_EQ(login.Header("Set-Cookie"), "token=" + token + "; Path=/; Max-Age=3600; HttpOnly; SameSite=Lax");

  auto out = client.Post("/logout", "", {{"Origin", "https://app.example"}, {"Cookie", "token=" + token}});
  EXPECT_EQ(out.status, 200);
  EXPECT_EQ(out.Header("Access-Control-Allow-Origin"), "https://app.example");

  // The login itself still succeeds with 200. It is the browser that withholds the reply from the
  // page when the sharing headers are absent.
  auto other = client.Post("/login", R"({"email":"kim@example.com","password":"kim-pass"})",
                           {{"Origin", "https://evil.example"}});
  EXPECT_EQ(other.status, 200);
  EXPECT_EQ(other.Header("Access-Control-Allow-Origin"), "");
  EXPECT_EQ(other.Header("Access-Control-Allow-Credentials"), "");
  EXPECT_EQ(other.Header("Vary"), "Origin");

  // The suite's own service has no origin list. The wildcard is the same for every origin, so no
  // Vary is expected, and it shows even on a body that fails validation.
  auto unlisted = S().Api().Client().Post("/login", "{}", {{"Origin", "https://evil.example"}});
  EXPECT_EQ(unlisted.Header("Access-Control-Allow-Origin"), "*") << "without the setting every origin gets *";
  EXPECT_EQ(unlisted.Header("Vary"), "");
}

TEST_F(Auth, MalformedCookieAndOriginSettingsStopStartUp) {
  // Each case pairs the text that must appear on stderr with the settings that provoke it.
  // SameSite=None is tied to Secure because browsers reject such a cookie without it, and the last
  // origin fails for its trailing slash, which an Origin header never carries.
  const std::pair<const char*, json> cases[] = {
      {"cookie.same_site", {{"cookie", {{"same_site", "sometimes"}}}}},
      {"cookie.secure", {{"cookie", {{"secure", "yes"}}}}},
      {"cookie.same_site: None needs cookie.secure true", {{"cookie", {{"same_site", "None"}}}}},
      {"cors.allowed_origins: \"https://app.example/\"", {{"cors", {{"allowed_origins", {"https://app.example/"}}}}}},
  };
  for (const auto& [text, patch] : cases) {
    auto settings = support::TestSettings(S().Db(), support::FreePort());
    // A merge patch goes into nested objects and replaces only the named keys, so the remaining
    // test settings stay valid and cannot cause the exit.
    settings.merge_patch(patch);
    // Waiting for the service to answer would be pointless, since it is expected to exit with code
    // 1 before serving.
    support::ApiProcess api(settings, /*wait_until_serving=*/false);
    EXPECT_EQ(api.WaitExit(), 1) << text;
    EXPECT_NE(api.Stderr().find(text), std::string::npos) << api.Stderr();
  }
}

}  // namespace
