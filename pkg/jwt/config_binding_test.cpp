/*
 * Tests that a token object built on a configuration follows later changes to it. The fixture
 * shares one in-memory configuration with the token object, so a test edits the map and then calls
 * the same object again. Time comes from a fixture member, which makes expiry times predictable.
 * Rendering and number parsing are supplied here as two small functions.
 */
#include "pkg/jwt/config_binding.h"

#include <gtest/gtest.h>

#include <charconv>
#include <map>

namespace jwt {
namespace {

// A configuration stand-in: values by dotted key.
struct FakeConfig {
  std::map<std::string, nlohmann::json> values;
  std::optional<nlohmann::json> Get(const std::string& key) const {
    auto found = values.find(key);
    if (found == values.end()) return std::nullopt;
    return found->second;
  }
};

// Text stays text, anything else is written as JSON; a whole number parses
// only from plain digits.
const ConfigText kText{
    [](const std::optional<nlohmann::json>& value) {
      if (!value) return std::string();
      return value->is_string() ? value->get<std::string>() : value->dump();
    },
    [](std::string_view text) -> Result<int64_t> {
      int64_t number = 0;
      auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), number);
      // from_chars stops at the first character it cannot use, so the end must be checked as well:
      // "1.5" parses as 1 and leaves ".5".
      if (ec != std::errc() || end != text.data() + text.size()) return Err("not whole: " + std::string(text));
      return number;
    },
};

class ConfigBindingTest : public ::testing::Test {
 protected:
  std::shared_ptr<FakeConfig> config = std::make_shared<FakeConfig>(
      FakeConfig{{{"jwt.secret", "first-secret"}, {"jwt.expiry_time", "120"}}});
  // Declared before `tokens`, as is `config`, because members are initialized in order and
  // `tokens` is built from them. The clock function reads this member through `this`, so it
  // returns the current value at each call.
  std::chrono::system_clock::time_point now = std::chrono::sys_days{std::chrono::January / 2 / 2024};
  std::shared_ptr<JWTinterface> tokens = NewJWT(config, kText, [this] { return now; });
};

TEST_F(ConfigBindingTest, ReadsBothSettingsAtEveryCall) {
  Result<std::string> token = tokens->GenerateToken("u");
  ASSERT_TRUE(token) << token.message();
  // The clock is cut to whole seconds because claims store their times that way; 120 is the
  // configured lifetime.
  EXPECT_EQ(tokens->VerifyToken(token.value())->ExpiresAt,
            std::chrono::floor<std::chrono::seconds>(now) + std::chrono::seconds(120));

  // A number is a usable secret through its text "12345", but the earlier token was signed with
  // another one.
  config->values["jwt.secret"] = 12345;
  EXPECT_EQ(tokens->VerifyToken(token.value()).message(), "token signature is invalid");

  // The secret is still 12345 here, so the error comes from the lifetime, rendered as "1.5".
  config->values["jwt.expiry_time"] = 1.5;
  EXPECT_EQ(tokens->GenerateToken("u").message(), "not whole: 1.5");
}

TEST_F(ConfigBindingTest, MissingSecretIsRefused) {
  config->values.erase("jwt.secret");
  EXPECT_FALSE(tokens->GenerateToken("u"));
}

}  // namespace
}  // namespace jwt
