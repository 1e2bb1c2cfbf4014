#pragma once
// The service's helper as one caller sees it: the caller's reads go to data
// that holds the caller's own writes, on every instance. After the caller's
// writes, Settle takes where the log of "master" ends and keeps it in Redis
// beside the caller's login record; every guarded request brings it back
// (the guard reads both in one round trip), and the caller's reads then go to
// "slave" only once "slave" has replayed that far, to "master" before.
#include <atomic>
#include <optional>
#include <string>
#include <string_view>

#include "internal/database/wal_position.h"
#include "pkg/helpers/helpers.h"

namespace helpers {

// The key of a caller's last write position: beside the login record, with
// the record's lifetime.
std::string WritePositionKey(std::string_view login_key);

class CallerHelper : public HelperInterface {
 public:
  // `login_key`: the caller's login record key; `wrote`: the position kept
  // beside it (nothing: none kept).
  CallerHelper(HelperPtr service, std::string login_key, std::optional<database::WalPosition> wrote);

  Result<json::Map> CloneStructWithoutField(const json::Value& record, std::string_view field) const override {
    return service_->CloneStructWithoutField(record, field);
  }
  std::shared_ptr<config::ConfigInterface> Config() const override { return service_->Config(); }
  Result<domain::User> GetAuthInfo(std::string_view authinfo) const override {
    return service_->GetAuthInfo(authinfo);
  }
  // "master" is handed out for writes: Settle then has something to keep.
  std::shared_ptr<sql::Pool> GetDB(const std::string& name) const override;
  Status RouteRead(const database::ReadRoute::ReadWork& read, const bool* delivered) const override;
  std::shared_ptr<database::ReadRoute> ReadRouting() const override { return service_->ReadRouting(); }
  std::shared_ptr<const database::CascadeRules> GetCascadeRules() const override {
    return service_->GetCascadeRules();
  }
  std::shared_ptr<redis::Client> GetRedis(const std::string& name) const override {
    return service_->GetRedis(name);
  }
  Result<std::string> HashPassword(std::string_view password) const override {
    return service_->HashPassword(password);
  }
  logger::LogPtr Log() const override { return service_->Log(); }
  std::string StringFromPtr(const std::optional<std::string>& text) const override {
    return service_->StringFromPtr(text);
  }
  Result<std::string> StructTobyte(const json::Map& value) const override { return service_->StructTobyte(value); }
  bool VerifyPassword(std::string_view hashed, std::string_view password) const override {
    return service_->VerifyPassword(hashed, password);
  }

  // When "slave" is another server: keeps where the log of "master" ends
  // now beside the caller's login (never lowering what is kept there, and
  // nothing once the login is gone), and, when the Redis "slave" is another
  // server, waits a moment for a replica to have it. Nothing is sent
  // otherwise. The caller's later reads through this helper wait for it too.
  Status KeepWrites() const override;
  // KeepWrites when "master" was handed out since the last call (the end of
  // a request).
  Status Settle();

 private:
  HelperPtr service_;
  const std::string login_key_;
  // The caller's last write position as far as this helper knows; 0: none.
  mutable std::atomic<database::WalPosition> wrote_;
  mutable std::atomic<bool> master_used_{false};
};

}  // namespace helpers
