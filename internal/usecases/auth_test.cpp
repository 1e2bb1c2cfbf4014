// Login against the test servers: the user search, token reuse with a renewed
// record lifetime, the login record itself and the failures.
#include "internal/usecases/auth.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <thread>

#include "internal/usecases/auth_test_fixture.h"
#include "internal/usecases/login_records.h"
#include "pkg/helpers/password.h"
#include "pkg/jwt/jwt.h"

namespace usecases {
namespace {

using auth_test::AuthStores;

// Runs logins over the fixture's real stores. The tests watch a login from outside, through the
// Redis keys, the index and the claims of the returned token, so the helpers below rebuild the
// record key and the signing settings by hand and must stay in step with what Login writes.
class AuthUsecaseTest : public AuthStores {
 protected:
  // Builds a new use case for each call, so one login can affect the next only through what the
  // stores and the settings hold.
  Result<std::string> Login(const std::string& email, const std::string& password) {
    return NewAuthUsecase(helper_)->Login(email, password);
  }

  std::string RecordKey(const std::string& user_id, const std::string& token) {
    return "session_login:" + user_id + ":" + token;
  }

  // A token for `user_id` under the test key that expires after `seconds`
  // (so it differs from the tokens login issues in the same second).
  std::string TokenFor(const std::string& user_id, int64_t seconds) {
    // The secret must equal the fixture's jwt.secret, otherwise Login would find the token
    // unverifiable and delete its record instead of considering it for reuse.
    auto token = jwt::NewJWT(jwt::Settings{[] { return std::string("auth-test-secret"); },
                                           [seconds] { return Result<int64_t>(seconds); }})
                     ->GenerateToken(user_id);
    // EXPECT and not ASSERT, because a fatal assertion returns without a value and so compiles
    // only in a void function. A failure is reported here and the caller goes on with an empty
    // string.
    EXPECT_TRUE(token.ok()) << token.message();
    return token.ok() ? *token : "";
  }

  // The user named by a token issued under the test key.
  std::string TokenUser(const std::string& token) {
    // Holds the fixture's starting secret, so it cannot read a token issued after a test has
    // changed jwt.secret.
    auto claims = jwt::NewJWT(jwt::Settings{[] { return std::string("auth-test-secret"); },
                                            [] { return Result<int64_t>(int64_t{3600}); }})
                      ->VerifyToken(token);
    EXPECT_TRUE(claims.ok()) << claims.message();
    return claims.ok() ? claims->UserID : "";
  }
};

TEST_F(AuthUsecaseTest, WritesOneLoginRecordWithTheUserWithoutPassword) {
  const std::string id = AddUser("ana@example.com", "secret-1", "SPM");
  auto token = Login("ana@example.com", "secret-1");
  ASSERT_TRUE(token.ok()) << token.message();
  EXPECT_EQ(TokenUser(*token), id);

  const std::string key = RecordKey(id, *token);
  auto value = redis_->Get(key);
  // The Redis call has two layers: ok() says the read worked, has_value() that the key exists.
  // Both must hold before the double dereference below.
  ASSERT_TRUE(value.ok() && value->has_value()) << "no record under " << key;
  const json::Value record = json::Value::parse(**value);
  std::vector<std::string> members;
  for (const auto& [member, _] : record.items()) members.push_back(member);
  EXPECT_TRUE(std::is_sorted(members.begin(), members.end()));
  EXPECT_EQ(std::count(members.begin(), members.end(), "password"), 0);
  // The member has to be present and null, not left out. contains() comes first so that a missing
  // member fails the check instead of being indexed.
  EXPECT_TRUE(record.contains("merchant_relation") && record["merchant_relation"].is_null());
  EXPECT_EQ(record["email"], "ana@example.com");
  EXPECT_EQ(record["users_role_relation"]["role_key"], "SPM");
  EXPECT_EQ(record["users_role_relation"]["id"], record["users_role_id"]);
  // The record lives for jwt.expiry_time, 3600 seconds in the fixture. The lower bound leaves
  // nearly 100 seconds for a slow run, the upper one catches a record that would outlive its
  // setting.
  EXPECT_GT(Ttl(key), 3500);
  EXPECT_LE(Ttl(key), 3600);

  // Reads the stored text back with the helper's own reader, which shows that the record still
  // yields the user once its password member is gone.
  auto user = helper_->GetAuthInfo(**value);
  ASSERT_TRUE(user.ok()) << user.message();
  EXPECT_EQ(user->id, id);
  EXPECT_FALSE(user->password.has_value());
}

TEST_F(AuthUsecaseTest, SecondLoginReusesTheTokenAndRenewsTheRecord) {
  const std::string id = AddUser("ben@example.com", "secret-2");
  auto first = Login("ben@example.com", "secret-2");
  ASSERT_TRUE(first.ok()) << first.message();
  const std::string key = RecordKey(id, *first);
  // Cuts the record's life to 100 seconds so that renewal can be seen: without this the lifetime
  // would still be above 3500 even if the second login had not touched it.
  ASSERT_TRUE(redis_->Expire(key, std::chrono::seconds(100)).ok());

  auto second = Login("ben@example.com", "secret-2");
  ASSERT_TRUE(second.ok()) << second.message();
  EXPECT_EQ(*second, *first);
  EXPECT_GT(Ttl(key), 3500);
  EXPECT_EQ(Keys("session_login:" + id + ":*").size(), 1u);
  EXPECT_EQ(IndexedTokens(id), std::vector<std::string>{*first});
  EXPECT_GT(Ttl("session_login_index:" + id), 3500) << "the index lives as long as its last record";
}

// A member whose record was deleted or has expired since it was indexed
// admits nothing: the login writes a new record and the member goes.
TEST_F(AuthUsecaseTest, ARecordGoneSinceItWasIndexedIsNotReusedAndLeavesTheIndex) {
  using Ending = std::function<std::vector<std::string>(const std::string& key)>;
  // Both commands go straight to Redis and not through LoginRecords::Remove, so the record goes
  // while its member stays in the index, which is the state under test.
  const std::vector<std::pair<std::string, Ending>> endings = {
      {"deleted", [](const std::string& key) { return std::vector<std::string>{"DEL", key}; }},
      {"expired", [](const std::string& key) { return std::vector<std::string>{"PEXPIRE", key, "1"}; }},
  };
  int n = 0;
  for (const auto& [ending, command] : endings) {
    SCOPED_TRACE(ending);
    // Each round gets its own address (gone0, gone1). With a shared one, the second login could
    // match the first round's user, whose password is the same.
    const std::string email = "gone" + std::to_string(n++) + "@example.com";
    const std::string id = AddUser(email, "gone-pass");
    // This token still verifies, so VerifyToken does not rule it out; Renew has to report that the
    // record is gone. Its 1800 seconds, against the 3600 of a login, keep it different from the
    // token issued below.
    const std::string earlier = TokenFor(id, 1800);
    ASSERT_TRUE(LoginRecords(*redis_).Write(id, earlier, "{}", std::chrono::seconds(600)).ok());
    ASSERT_EQ(IndexedTokens(id), std::vector<std::string>{earlier});
    redis::testing::Raw(redis::testing::SharedServer(), command(RecordKey(id, earlier)));
    // Outlasts the one millisecond given to the expiring record, so that the login cannot find it
    // still alive.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));

    auto token = Login(email, "gone-pass");
    ASSERT_TRUE(token.ok()) << token.message();
    EXPECT_NE(*token, earlier);
    EXPECT_EQ(IndexedTokens(id), std::vector<std::string>{*token});
    EXPECT_EQ(Keys("session_login:" + id + ":*"), std::vector<std::string>{RecordKey(id, *token)});
  }
}

// Logins of one user at the same moment may each write a record; every record
// is in the index and the index names no other.
TEST_F(AuthUsecaseTest, ConcurrentLoginsOfOneUserLeaveAConsistentIndex) {
  const std::string id = AddUser("many@example.com", "many-pass");
  // Sized before the threads start and not resized afterwards. Each thread writes only the element
  // its loop reference names, so the strings need no lock and stay in place until the joins.
  std::vector<std::string> tokens(8);
  std::vector<std::thread> logins;
  for (std::string& token : tokens) {
    logins.emplace_back([&] {
      auto issued = Login("many@example.com", "many-pass");
      EXPECT_TRUE(issued.ok()) << issued.message();
      if (issued) token = *issued;
    });
  }
  for (std::thread& login : logins) login.join();

  std::vector<std::string> recorded;
  // The token is what follows the last colon: "session_login:U1:aaa.bbb.ccc" gives "aaa.bbb.ccc".
  // This works because a JWT contains no colon.
  for (const std::string& key : Keys("session_login:" + id + ":*")) recorded.push_back(key.substr(key.rfind(':') + 1));
  // A scan returns keys in no set order. Sorting matches the byte order of IndexedTokens for the
  // comparison and meets the precondition of the binary searches below.
  std::sort(recorded.begin(), recorded.end());
  EXPECT_EQ(IndexedTokens(id), recorded);
  // There may be fewer records than the eight logins, since a late thread can reuse the token of
  // an early one. The check is therefore membership, not an equal count.
  for (const std::string& token : tokens) {
    EXPECT_TRUE(std::binary_search(recorded.begin(), recorded.end(), token)) << "every token issued has its record";
  }
  auto again = Login("many@example.com", "many-pass");
  ASSERT_TRUE(again.ok()) << again.message();
  EXPECT_TRUE(std::binary_search(recorded.begin(), recorded.end(), *again)) << "a later login reuses one of them";
}

// Records written before the index existed are indexed by the first login
// that finds the marker missing, and reused from then on.
TEST_F(AuthUsecaseTest, RecordsMadeBeforeTheIndexAreIndexedOnce) {
  const std::string id = AddUser("early@example.com", "early-pass");
  const std::string earlier = TokenFor(id, 1800);
  // Written directly, so no index member is made for it. Deleting the marker next makes the login
  // index existing records before it looks for one to reuse.
  ASSERT_TRUE(redis_->SetEx(RecordKey(id, earlier), "{}", std::chrono::seconds(600)).ok());
  ASSERT_TRUE(redis_->Del("session_login_indexed").ok());

  auto token = Login("early@example.com", "early-pass");
  ASSERT_TRUE(token.ok()) << token.message();
  EXPECT_EQ(*token, earlier);
  EXPECT_EQ(IndexedTokens(id), std::vector<std::string>{earlier});
  EXPECT_TRUE(redis_->Get("session_login_indexed")->has_value());
  // The record was given 600 seconds, so a value above 3500 can only come from the login's
  // renewal.
  EXPECT_GT(Ttl(RecordKey(id, earlier)), 3500) << "renewed like any reused record";
}

TEST_F(AuthUsecaseTest, RecordsWhoseTokenNoLongerVerifiesAreRemoved) {
  const std::string id = AddUser("cai@example.com", "secret-3");
  auto old = Login("cai@example.com", "secret-3");
  ASSERT_TRUE(old.ok()) << old.message();
  // Adds a second stale record of another kind: this text is no token at all, while the first one
  // is well formed and loses only its signature's validity when the secret changes.
  ASSERT_TRUE(LoginRecords(*redis_).Write(id, "not-a-token", "{}", std::chrono::seconds(60)).ok());

  // Takes effect at the next login, because Login builds its token object from the configuration
  // on each call. The earlier token then fails to verify, and both old records are removed before
  // a new one is written.
  settings_->Set("jwt", "secret", "a-new-secret");
  auto renewed = Login("cai@example.com", "secret-3");
  ASSERT_TRUE(renewed.ok()) << renewed.message();
  EXPECT_NE(*renewed, *old);
  EXPECT_EQ(Keys("session_login:" + id + ":*"), std::vector<std::string>{RecordKey(id, *renewed)});
  EXPECT_EQ(IndexedTokens(id), std::vector<std::string>{*renewed});
}

TEST_F(AuthUsecaseTest, TheFirstUserOfAnEmailWhosePasswordMatchesLogsIn) {
  // The search passes over this user on the password, returns the second and does not reach the
  // third, whose password would match as well.
  AddUser("shared@example.com", "other-pass");
  const std::string second = AddUser("shared@example.com", "same-pass");
  AddUser("shared@example.com", "same-pass");
  auto token = Login("shared@example.com", "same-pass");
  ASSERT_TRUE(token.ok()) << token.message();
  EXPECT_EQ(TokenUser(*token), second);
}

// Only a user marked blocked or inactive is kept out; a NULL in either column
// leaves the account open, and another user of the same e-mail may still log in.
TEST_F(AuthUsecaseTest, AccountStateDecidesWhoMayLogIn) {
  const std::string open_by_default = AddUser("eve@example.com", "eve-pass");
  // AddUser names neither column, so NULL is set explicitly here. MayLogIn then reads blocked as
  // false and is_active as true.
  support::Exec(db_, "UPDATE users SET is_active = NULL, blocked = NULL WHERE id = '" + open_by_default + "'");
  auto token = Login("eve@example.com", "eve-pass");
  ASSERT_TRUE(token.ok()) << token.message();
  EXPECT_EQ(TokenUser(*token), open_by_default);

  const std::string blocked = AddUser("fay@example.com", "fay-pass");
  const std::string active = AddUser("fay@example.com", "fay-pass");
  // Both accounts accept the password, so only their state tells them apart: FindUser must go on
  // past the blocked one instead of ending the search there.
  support::Exec(db_, "UPDATE users SET blocked = true WHERE id = '" + blocked + "';"
                     "UPDATE users SET is_active = true, blocked = false WHERE id = '" + active + "'");
  auto second = Login("fay@example.com", "fay-pass");
  ASSERT_TRUE(second.ok()) << second.message();
  EXPECT_EQ(TokenUser(*second), active);
  EXPECT_TRUE(Keys("session_login:" + blocked + ":*").empty());
}

// The service's helper, keeping every hash a password is checked against.
class CheckRecordingHelper : public helpers::HelperInterface {
 public:
  // Shares the real helper and forwards each call to it, so a login behaves as it would without
  // the recorder.
  explicit CheckRecordingHelper(helpers::HelperPtr inner) : inner_(std::move(inner)) {}

  Result<json::Map> CloneStructWithoutField(const json::Value& record, std::string_view field) const override {
    return inner_->CloneStructWithoutField(record, field);
  }
  std::shared_ptr<config::ConfigInterface> Config() const override { return inner_->Config(); }
  Result<domain::User> GetAuthInfo(std::string_view authinfo) const override { return inner_->GetAuthInfo(authinfo); }
  std::shared_ptr<sql::Pool> GetDB(const std::string& name) const override { return inner_->GetDB(name); }
  std::shared_ptr<const database::CascadeRules> GetCascadeRules() const override { return inner_->GetCascadeRules(); }
  std::shared_ptr<redis::Client> GetRedis(const std::string& name) const override { return inner_->GetRedis(name); }
  Result<std::string> HashPassword(std::string_view password) const override { return inner_->HashPassword(password); }
  logger::LogPtr Log() const override { return inner_->Log(); }
  std::string StringFromPtr(const std::optional<std::string>& text) const override { return inner_->StringFromPtr(text); }
  Result<std::string> StructTobyte(const json::Map& value) const override { return inner_->StructTobyte(value); }
  bool VerifyPassword(std::string_view hashed, std::string_view password) const override {
    // Noted before the check runs, so the list holds the hashes in call order whatever the
    // outcome. There is no lock, so one recorder serves logins of one thread at a time.
    checked.emplace_back(hashed);
    return inner_->VerifyPassword(hashed, password);
  }

  // Mutable because VerifyPassword is const in the interface.
  mutable std::vector<std::string> checked;

 private:
  helpers::HelperPtr inner_;
};

// An unknown e-mail costs a password check as long as a user's: against a
// hash of the cost that the service's own hashes have.
TEST_F(AuthUsecaseTest, AnUnknownEmailIsCheckedAgainstAHashOfTheServicesCost) {
  // This user has the very password tried below, so the login can fail only on the address, and
  // the user's hash must not be among those checked.
  AddUser("gus@example.com", "gus-pass");
  auto recording = std::make_shared<CheckRecordingHelper>(helper_);
  auto token = NewAuthUsecase(recording)->Login("nobody@example.com", "gus-pass");
  ASSERT_FALSE(token.ok());
  EXPECT_EQ(token.message(), "User Not Found");
  ASSERT_EQ(recording->checked.size(), 1u);
  // Hashed at the default cost, as the fixture's users cannot serve for comparison: AddUser hashes
  // with cost 4 to keep the tests quick.
  const std::string own = helpers::HashBcrypt("any password").value();
  // A bcrypt hash opens with its variant and a two-digit cost, as in "$2b$12$", which is seven
  // characters. Equal prefixes mean equal work for the check.
  EXPECT_EQ(recording->checked[0].substr(0, 7), own.substr(0, 7)) << "algorithm and cost";
  EXPECT_EQ(recording->checked[0].size(), own.size());
  EXPECT_FALSE(helpers::VerifyBcrypt(recording->checked[0], ""));
}

// Declared ahead because the two types need each other: a case holds a function taking the
// fixture, and the fixture is parameterised by the case.
class AuthUsecaseFailureTest;

struct FailureCase {
  std::string name;
  std::function<void(AuthUsecaseFailureTest&)> arrange;
  std::string email;
  std::string password;
  std::string expected;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in place of the
// raw bytes of the struct.
void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

// Puts the same stores on top of the parameterised base. Their members are public, which lets the
// arrange functions, written outside the class, reach them.
class AuthUsecaseFailureTest : public auth_test::AuthStoresOf<::testing::TestWithParam<FailureCase>> {};

TEST_P(AuthUsecaseFailureTest, FailsWithItsTextAndWritesNoRecord) {
  const FailureCase& c = GetParam();
  // The user must exist before arrange runs, since some cases update its row or rename the table
  // that AddUser inserts into.
  const std::string id = AddUser("dan@example.com", "right-pass");
  c.arrange(*this);
  auto token = NewAuthUsecase(helper_)->Login(c.email, c.password);
  ASSERT_FALSE(token.ok());
  EXPECT_EQ(token.message(), c.expected);
  // Looks through the fixture's own redis_ client, which still works in the case that takes
  // "master" out of the registry.
  EXPECT_TRUE(Keys("session_login:" + id + ":*").empty());
}

// The UPDATEs need no WHERE, as the fresh database holds one user. In the NUL case the length 15
// is 10 for "right-pass", 1 for the NUL and 4 for "junk"; without it the string would end at the
// NUL and be the right password. A failed user query answers like an unknown user, while missing
// connections give their own text. A lifetime of 0 parses, so that login gets as far as Redis,
// which refuses the expiry.
INSTANTIATE_TEST_SUITE_P(
    Login, AuthUsecaseFailureTest,
    ::testing::Values(
        FailureCase{"WrongPassword", [](AuthUsecaseFailureTest&) {}, "dan@example.com", "wrong-pass", "User Not Found"},
        FailureCase{"Blocked",
                    [](AuthUsecaseFailureTest& s) { support::Exec(s.db_, "UPDATE users SET blocked = true"); },
                    "dan@example.com", "right-pass", "User Not Found"},
        FailureCase{"Inactive",
                    [](AuthUsecaseFailureTest& s) { support::Exec(s.db_, "UPDATE users SET is_active = false"); },
                    "dan@example.com", "right-pass", "User Not Found"},
        FailureCase{"JunkAfterANulByte", [](AuthUsecaseFailureTest&) {}, "dan@example.com",
                    std::string("right-pass\0junk", 15), "User Not Found"},
        FailureCase{"UnknownEmail", [](AuthUsecaseFailureTest&) {}, "nobody@example.com", "right-pass", "User Not Found"},
        FailureCase{"EmailDiffersInCase", [](AuthUsecaseFailureTest&) {}, "Dan@example.com", "right-pass", "User Not Found"},
        FailureCase{"UserQueryFails",
                    [](AuthUsecaseFailureTest& s) { support::Exec(s.db_, "ALTER TABLE users RENAME TO users_gone"); },
                    "dan@example.com", "right-pass", "User Not Found"},
        FailureCase{"LifetimeUnparsable", [](AuthUsecaseFailureTest& s) { s.settings_->Set("jwt", "expiry_time", "soon"); },
                    "dan@example.com", "right-pass", config::ParseWhole("soon").message()},
        FailureCase{"RedisRefusesTheRecord", [](AuthUsecaseFailureTest& s) { s.settings_->Set("jwt", "expiry_time", 0); },
                    "dan@example.com", "right-pass", "ERR invalid expire time in 'set' command"},
        FailureCase{"NoDatabaseConnection", [](AuthUsecaseFailureTest& s) { s.pools_->pools.erase("slave"); }, "dan@example.com",
                    "right-pass", "database connection \"slave\" is not available"},
        FailureCase{"NoRedisConnection", [](AuthUsecaseFailureTest& s) { s.clients_->clients.erase("master"); },
                    "dan@example.com", "right-pass", "redis connection \"master\" is not available"}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return info.param.name; });

// Needs no servers, as it only parses text.
TEST(LoginRecordKeyTest, NamesItsUserAndTokenOnlyInTheFormLoginWrites) {
  auto name = ParseLoginRecordKey("session_login:01ARZ3NDEKTSV4RRFFQ69G5FAV:aaa.bbb.ccc");
  ASSERT_TRUE(name.has_value());
  EXPECT_EQ(name->user_id, "01ARZ3NDEKTSV4RRFFQ69G5FAV");
  EXPECT_EQ(name->token, "aaa.bbb.ccc");
  // In turn: no token part, an empty user id, an empty token, one colon too many, the index's
  // prefix, and a foreign prefix. The index key matters because it begins with the same letters as
  // a record key.
  for (const char* other : {"session_login:uid", "session_login::token", "session_login:uid:", "session_login:a:b:c",
                            "session_login_index:uid:token", "job:uid:token"}) {
    EXPECT_FALSE(ParseLoginRecordKey(other).has_value()) << other;
  }
}

}  // namespace
}  // namespace usecases
