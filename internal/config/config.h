#pragma once
// The service's settings: one JSON file, a block per environment, watched for changes.
#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "pkg/result/result.h"

namespace config {

using Value = nlohmann::json;

class ConfigInterface {
 public:
  virtual ~ConfigInterface() = default;
  // The value at config.<env>.<key> (dotted, case-insensitive), or nothing.
  virtual std::optional<Value> Get(const std::string& key) const = 0;
  virtual void Load() = 0;
  virtual void RegisterOnChangeCallback(std::function<void()> callback) = 0;
};

class FileWatcher;

// The configuration read from one JSON file. Member names are folded to lower
// case when the file is read, so lookups ignore case. The document and the
// environment name are replaced together as one snapshot; a reader sees
// either the old pair or the new one.
class Config : public ConfigInterface {
 public:
  // `path` is the configuration file; a relative path is resolved against
  // the working directory when Load runs.
  explicit Config(std::string path);
  ~Config() override;

  std::optional<Value> Get(const std::string& key) const override;
  // Reads the file, sets the environment name and starts watching the file.
  // A file that cannot be read or parsed ends the process with status 1.
  void Load() override;
  void RegisterOnChangeCallback(std::function<void()> callback) override;

  // Takes the top-level "env" member as the environment name and writes it
  // on the console log.
  void SetEnv();
  std::string Env() const;
  // False before Load and once the file was removed or the watcher failed.
  bool Watching() const;

  // How the reloads went, for the metrics exposition.
  struct Reloads {
    uint64_t attempts = 0;  // changes of the file since Load, each read once
    uint64_t failures = 0;  // of them, files that could not be read or parsed
    // When the file was last read whole (Load's read included), in seconds
    // since the epoch; 0 before Load.
    double last_success_seconds = 0;
    bool last_succeeded = true;  // the last read (Load's or a reload's) took the file
  };
  Reloads ReloadStats() const;

 private:
  struct Snapshot {
    std::shared_ptr<const Value> document;
    std::string env;
  };

  std::shared_ptr<const Snapshot> Current() const;
  void Replace(std::shared_ptr<const Snapshot> next);
  void OnFileChanged(const std::string& event_name);
  // Notes a read of the file: its time when it succeeded.
  void NoteRead(bool succeeded);

  std::mutex cbLock;
  std::vector<std::function<void()>> Callbacks;

  std::string path_;
  mutable std::mutex snapshot_lock_;
  std::shared_ptr<const Snapshot> snapshot_;
  std::unique_ptr<FileWatcher> watcher_;

  std::atomic<uint64_t> reloads_{0};
  std::atomic<uint64_t> reload_failures_{0};
  std::atomic<double> last_success_seconds_{0};
  std::atomic<bool> last_succeeded_{true};
};

// The configuration read from "./../../config.json" below the working directory.
std::shared_ptr<Config> NewConfig();
// The configuration read from the given file.
std::shared_ptr<Config> NewConfig(std::string path);

// Reads a JSON file and folds every member name to lower case.
Result<Value> ReadDocument(const std::string& path);

// Text form of a value: text unchanged, true/false, numbers in their shortest
// round-trip form (exponent form outside 1e-4..1e+06), objects/arrays as JSON.
// A missing value (and JSON null) renders as empty text.
std::string TextForm(const Value& value);
std::string TextForm(const std::optional<Value>& value);

// Whole-number parse of a text form; the error reads like
// `strconv.Atoi: parsing "1e+06": invalid syntax`.
Result<int64_t> ParseWhole(std::string_view text);

// Convenience: Get(key) in text form.
std::string GetText(const ConfigInterface& config, const std::string& key);

// A positive whole number at `key` (a count of `unit`, which the error names:
// "bytes"): `fallback` when the key is absent; an error naming the key when
// its text form is not a positive whole number.
Result<int64_t> GetPositiveWhole(const ConfigInterface& config, const std::string& key, int64_t fallback,
                                 std::string_view unit);

// A time limit in whole seconds at `key`, read as GetPositiveWhole reads.
Result<std::chrono::seconds> GetSeconds(const ConfigInterface& config, const std::string& key,
                                        std::chrono::seconds fallback);

}  // namespace config
