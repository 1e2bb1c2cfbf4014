/*
 * Reads the JSON settings file, answers dotted lookups inside the current environment's block and
 * reloads when the file changes. Document and environment name sit in an immutable snapshot: a
 * reader copies its shared pointer under a short lock and walks it without one, while a reload
 * swaps in another. Load comes first, as it reads the file, sets the environment name and starts
 * the watcher, whose reports reach OnFileChanged and then the registered callbacks.
 */
#include "internal/config/config.h"

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include "internal/config/console_log.h"
#include "internal/config/file_watcher.h"

namespace config {
namespace {

constexpr const char* kDefaultPath = "./../../config.json";

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

Value FoldNames(const Value& value) {
  if (value.is_object()) {
    Value folded = Value::object();
    // Names that differ only in case become one member; items() goes in byte order, so of "App"
    // and "app" the latter is stored last and wins.
    for (const auto& [name, member] : value.items()) folded[Lower(name)] = FoldNames(member);
    return folded;
  }
  if (value.is_array()) {
    Value folded = Value::array();
    for (const auto& element : value) folded.push_back(FoldNames(element));
    return folded;
  }
  return value;
}

std::vector<std::string> SplitDotted(const std::string& key) {
  std::vector<std::string> parts;
  std::string part;
  std::istringstream in(key);
  while (std::getline(in, part, '.')) parts.push_back(part);
  // getline yields no empty part after a final dot, so it is added here: "app." gives "app" and
  // "", which keeps the lookup from answering with the whole app block.
  if (!key.empty() && key.back() == '.') parts.emplace_back();
  return parts;
}

std::string EnvOf(const Value& document) {
  auto env = document.find("env");
  return env == document.end() ? "" : TextForm(*env);
}

}  // namespace

Result<Value> ReadDocument(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return Err("open " + path + ": " + std::error_code(errno, std::generic_category()).message());
  try {
    return FoldNames(Value::parse(in));
  } catch (const Value::exception& e) {
    return Err("parse " + path + ": " + e.what());
  }
}

// The empty first snapshot keeps Current from returning null; its document is JSON null, not an
// object, so Get finds nothing before Load.
Config::Config(std::string path)
    : path_(std::move(path)), snapshot_(std::make_shared<Snapshot>(Snapshot{std::make_shared<Value>(), ""})) {}

// Defined here, where FileWatcher is a complete type, as unique_ptr needs to delete it.
Config::~Config() = default;

std::shared_ptr<const Config::Snapshot> Config::Current() const {
  std::lock_guard lock(snapshot_lock_);
  return snapshot_;
}

void Config::Replace(std::shared_ptr<const Snapshot> next) {
  std::lock_guard lock(snapshot_lock_);
  snapshot_ = std::move(next);
}

std::optional<Value> Config::Get(const std::string& key) const {
  // Holding the snapshot keeps node valid when a reload replaces it during the walk.
  auto snapshot = Current();
  const Value* node = snapshot->document.get();
  // The environment name is lowered with the key because block names were folded too: env "Prod"
  // and key "App.Port" walk config, prod, app, port.
  for (const std::string& part : SplitDotted(Lower("config." + snapshot->env + "." + key))) {
    if (!node->is_object()) return std::nullopt;
    auto member = node->find(part);
    if (member == node->end()) return std::nullopt;
    node = &*member;
  }
  return *node;
}

void Config::Load() {
  std::error_code ec;
  std::filesystem::path absolute = std::filesystem::absolute(path_, ec);
  if (ec) {
    ConsoleLog("Failed To Resolve Configuration Path: " + ec.message());
    std::exit(1);
  }
  // Made absolute once, so reloads and the watcher keep to the same file if the working directory
  // changes; symbolic links stay unresolved.
  path_ = absolute.lexically_normal().string();

  auto document = ReadDocument(path_);
  if (!document) {
    ConsoleLog("Failed To Read Configuration File: " + document.message());
    std::exit(1);
  }
  Replace(std::make_shared<Snapshot>(Snapshot{std::make_shared<Value>(std::move(document.value())), ""}));
  NoteRead(true);
  SetEnv();

  watcher_ = std::make_unique<FileWatcher>(path_, [this](const std::string& event_path) { OnFileChanged(event_path); });
  // A watcher that cannot start costs only the reloads; the settings just read stay in use.
  if (auto started = watcher_->Start(); !started) {
    ConsoleLog("Failed To Watch Configuration File: " + started.message());
  }
}

void Config::OnFileChanged(const std::string& event_path) {
  // A file that cannot be read or parsed (half written, or a typo) changes
  // nothing: no connection is reopened over settings nobody read.
  auto document = ReadDocument(path_);
  reloads_.fetch_add(1, std::memory_order_relaxed);
  if (!document) {
    NoteRead(false);
    ConsoleLog("Configuration File Not Reloaded: " + document.message() +
               "; the running configuration stays in force");
    return;
  }
  auto next = std::make_shared<const Value>(std::move(document.value()));
  // Replaced before the callbacks run, so a callback that calls Get reads the new settings.
  Replace(std::make_shared<Snapshot>(Snapshot{next, EnvOf(*next)}));
  NoteRead(true);
  SetEnv();
  ConsoleLog("Configuration File Changed : " + event_path);
  // Held while the callbacks run, so a callback must not register another one: that would wait for
  // this same lock.
  std::lock_guard lock(cbLock);
  for (const auto& callback : Callbacks) callback();
}

void Config::NoteRead(bool succeeded) {
  if (succeeded) {
    const std::chrono::duration<double> now = std::chrono::system_clock::now().time_since_epoch();
    last_success_seconds_.store(now.count(), std::memory_order_relaxed);
  } else {
    reload_failures_.fetch_add(1, std::memory_order_relaxed);
  }
  last_succeeded_.store(succeeded, std::memory_order_relaxed);
}

Config::Reloads Config::ReloadStats() const {
  return {reloads_.load(std::memory_order_relaxed), reload_failures_.load(std::memory_order_relaxed),
          last_success_seconds_.load(std::memory_order_relaxed), last_succeeded_.load(std::memory_order_relaxed)};
}

void Config::RegisterOnChangeCallback(std::function<void()> callback) {
  std::lock_guard lock(cbLock);
  Callbacks.push_back(std::move(callback));
}

void Config::SetEnv() {
  std::string env;
  {
    // One lock spans reading the document and storing it with its name; otherwise a Replace in
    // between would be overwritten with the older document.
    std::lock_guard lock(snapshot_lock_);
    env = EnvOf(*snapshot_->document);
    snapshot_ = std::make_shared<Snapshot>(Snapshot{snapshot_->document, env});
  }
  ConsoleLog(env);
}

std::string Config::Env() const { return Current()->env; }

bool Config::Watching() const { return watcher_ && watcher_->Watching(); }

std::shared_ptr<Config> NewConfig() { return NewConfig(kDefaultPath); }

std::shared_ptr<Config> NewConfig(std::string path) { return std::make_shared<Config>(std::move(path)); }

}  // namespace config
