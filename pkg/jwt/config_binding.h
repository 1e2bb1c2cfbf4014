#pragma once
// Token settings taken from the service configuration: any object whose
// Get(key) returns std::optional<nlohmann::json>. The configuration's own
// text rendering and whole-number parse are handed in, so this package does
// not depend on the configuration package.
#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "pkg/jwt/jwt.h"
#include "pkg/result/result.h"

namespace jwt {

inline constexpr const char* kSecretKey = "jwt.secret";
inline constexpr const char* kLifetimeKey = "jwt.expiry_time";

// How the configuration turns a value into text, and that text into a whole number.
struct ConfigText {
  std::function<std::string(const std::optional<nlohmann::json>&)> render;
  std::function<Result<int64_t>(std::string_view)> parse_whole;
};

// "jwt.secret" in its text form and "jwt.expiry_time" parsed from its text
// form, both read at every call.
template <class Config>
Settings ConfigSettings(std::shared_ptr<Config> config, ConfigText text) {
  return Settings{
      [config, render = text.render] { return render(config->Get(kSecretKey)); },
      [config, text] { return text.parse_whole(text.render(config->Get(kLifetimeKey))); },
  };
}

template <class Config>
std::shared_ptr<JWTinterface> NewJWT(std::shared_ptr<Config> config, ConfigText text,
                                     Clock now = std::chrono::system_clock::now) {
  return NewJWT(ConfigSettings(std::move(config), std::move(text)), std::move(now));
}

}  // namespace jwt
