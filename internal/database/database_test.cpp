// The PostgreSQL registry against the test server, with a real configuration
// file and real loggers writing to temporary files.
#include "internal/database/database.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "internal/logger/logger.h"
#include "pkg/batchwriter/batch_writer.h"
#include "pkg/sql/tx.h"
#include "tests/support/eventually.h"
#include "tests/support/test_env.h"

namespace database {
namespace {

using Json = nlohmann::ordered_json;

// The lines of a log file, once every buffered line has been written.
std::vector<Json> LogLines(const std::string& path) {
  batchwriter::FlushAll();
  std::vector<Json> lines;
  // A path with no file gives no lines: the stream fails to open and the loop never starts.
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty()) lines.push_back(Json::parse(line));
  }
  return lines;
}

// Empties a log file, once every line buffered for it has been written.
void ClearLog(const std::string& path) {
  batchwriter::FlushAll();
  // The file is cut to length zero rather than removed, so its path stays valid for a logger that
  // has it open. resize_file throws when the file is missing, so something must have been logged
  // first.
  std::filesystem::resize_file(path, 0);
}

// The "msg" of each line in file order, so comparing the result checks the order of events as well
// as their wording.
std::vector<std::string> Messages(const std::string& path) {
  std::vector<std::string> messages;
  for (const Json& line : LogLines(path)) messages.push_back(line["msg"]);
  return messages;
}

// Gives each test its own directory, holding the configuration file and both logs, and a freshly
// made database, so that no test sees another's lines or tables.
class DatabaseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    REQUIRE_TEST_SERVERS();
    // mkdtemp writes the final name over the X's, so this has to be a writable array and not a
    // pointer to a literal.
    char dir[] = "/tmp/database-test-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    dir_ = dir;
    db_name_ = support::FreshDatabase("registry", false);
  }
  void TearDown() override {
    // SetUp can stop before dir_ is set, and TearDown still runs then; an empty dir_ means there
    // is nothing to remove.
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
  }

  // The database block of the configuration for the test server.
  Json Settings() {
    const std::string host = support::Env("TEST_PG_HOST");
    // Both blocks name the same server. The port is a number for "master" and text for "slave", so
    // a test that connects with these settings covers both spellings.
    return {{"username", support::Env("TEST_PG_USER")},
            {"password", support::Env("TEST_PG_PASSWORD")},
            {"database", db_name_},
            {"master", {{"host", host}, {"port", std::stoi(support::Env("TEST_PG_PORT"))}, {"ssl", "disable"}}},
            {"slave", {{"host", host}, {"port", support::Env("TEST_PG_PORT")}, {"ssl", "disable"}}}};
  }

  // `marker` lies outside the database block: changing it alone changes the file while the
  // connection settings stay the same.
  void WriteConfig(const Json& database, const std::string& marker = "one") {
    Json doc = {{"env", "test"}, {"config", {{"test", {{"database", database}, {"marker", marker}}}}}};
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // anything loads it.
    std::ofstream(ConfigPath()) << doc.dump(2);
  }

  // Everything a registry needs, built from the files of this test.
  std::shared_ptr<Database> Registry() {
    // Only builds the registry and leaves Connect to the caller, so that the exit tests can run
    // construction and connection together inside their child process.
    config_ = config::NewConfig(ConfigPath());
    config_->Load();
    return NewDatabase(config_, logger::NewLog(DbLog(), 10, 5, 30, false), logger::NewLog(AppLog(), 10, 5, 30, false));
  }

  std::string ConfigPath() const { return dir_ + "/config.json"; }
  std::string AppLog() const { return dir_ + "/app.log"; }
  std::string DbLog() const { return dir_ + "/db.log"; }

  std::string dir_;
  std::string db_name_;
  std::shared_ptr<config::Config> config_;
};

// Gives the error message in place of the name when the statement fails, so one comparison can
// expect either a database or a particular failure.
std::string CurrentDatabase(const std::shared_ptr<sql::Pool>& pool) {
  auto rows = pool->Raw("SELECT current_database() AS name");
  if (!rows) return rows.message();
  return sql::Get<std::string>(rows->front(), "name").value_or("");
}

TEST_F(DatabaseTest, ConnectGetCloseAndReloadInOrder) {
  WriteConfig(Settings());
  auto db = Registry();
  EXPECT_EQ(db->Get(kMaster), nullptr);

  db->Connect();
  auto master = db->Get(kMaster);
  auto slave = db->Get(kSlave);
  ASSERT_NE(master, nullptr);
  ASSERT_NE(slave, nullptr);
  // The two names get separate pools even though their settings lead to the same server.
  EXPECT_NE(master, slave);
  EXPECT_EQ(db->Get("replica"), nullptr);
  EXPECT_EQ(CurrentDatabase(master), db_name_);
  EXPECT_EQ(CurrentDatabase(slave), db_name_);
  const auto rules_before = db->GetCascadeRules();
  ASSERT_NE(rules_before, nullptr);
  EXPECT_FALSE(rules_before->contains("reload_parent"));

  // The foreign-key rules follow the database through a reload.
  support::Exec(db_name_, "CREATE TABLE reload_parent (id text PRIMARY KEY);"
                          "CREATE TABLE reload_child (id text PRIMARY KEY, parent_id text REFERENCES reload_parent)");
  db->Close();
  EXPECT_EQ(db->Get(kMaster), master);  // closed pools stay until the next Connect
  EXPECT_EQ(CurrentDatabase(master), "sql: database is closed");

  db->ReloadDB();
  ASSERT_NE(db->Get(kMaster), master);
  EXPECT_EQ(CurrentDatabase(db->Get(kMaster)), db_name_);
  EXPECT_EQ(CurrentDatabase(db->Get(kSlave)), db_name_);
  const auto rules_after = db->GetCascadeRules();
  ASSERT_TRUE(rules_after->contains("reload_parent"));
  // The REFERENCES clause above has no ON DELETE part, and PostgreSQL's default for that is NO
  // ACTION.
  const std::vector<CascadeRule> expected_rules = {{"reload_child", "parent_id", "NO ACTION"}};
  EXPECT_EQ(rules_after->at("reload_parent"), expected_rules);
  EXPECT_FALSE(rules_before->contains("reload_parent")) << "a reader keeps the table it took";

  const std::vector<std::string> connect = {"Connect To Master DB", "DB Master Connected", "Connect To Slave DB",
                                            "Cascade rules loaded from database", "DB Connection Done"};
  const std::vector<std::string> close = {"Close Database Connection Start", "Close Database Connection master",
                                          "Close Database Connection slave", "Close Database Connection Done"};
  // Connect logs 5 lines and Close 4. The reload logs 11: its start line, the 5 of connecting, the
  // 4 of closing and its end line, which makes 20 in all. Connecting comes before closing, so the
  // new pools are open before the old ones go; the old ones were already closed by hand here and
  // still get their lines.
  std::vector<std::string> expected = connect;
  expected.insert(expected.end(), close.begin(), close.end());
  expected.push_back("Reload Connecting Database");
  expected.insert(expected.end(), connect.begin(), connect.end());
  expected.insert(expected.end(), close.begin(), close.end());
  expected.push_back("Reload Connecting Database Done");
  EXPECT_EQ(Messages(AppLog()), expected);
  for (const Json& line : LogLines(AppLog())) EXPECT_EQ(line["level"], "info");
}

TEST_F(DatabaseTest, ConfigurationChangeReopensThePools) {
  WriteConfig(Settings());
  auto db = Registry();
  db->Connect();
  db->RegisterCallback();
  // Holding this reference keeps the old pool object alive, so the address comparison below cannot
  // be fooled by a new pool placed where the old one was.
  auto before = db->Get(kMaster);

  // Only the marker differs, so the pools must be reopened even when the database block is
  // unchanged.
  WriteConfig(Settings(), "two");
  // The reload ends with that line; the pools are compared after it.
  support::Eventually(
      [&] {
        auto messages = Messages(AppLog());
        return !messages.empty() && messages.back() == "Reload Connecting Database Done";
      },
      std::chrono::seconds(20));
  auto after = db->Get(kMaster);
  ASSERT_NE(after, before);
  EXPECT_EQ(CurrentDatabase(after), db_name_);
  // Close makes a held pool answer "sql: database is closed"; a reload merely lets the old pool
  // go, so this one still runs statements.
  EXPECT_EQ(CurrentDatabase(before), db_name_) << "a holder of an old pool finishes on it";
}

TEST_F(DatabaseTest, PasswordWithUrlCharactersLogsIn) {
  // The name and the password contain characters that separate the parts of a connection URL, such
  // as ':', '@', '/', '?' and '#', and the login works only if they are escaped. The process id
  // keeps runs apart, because PostgreSQL roles belong to the whole server and not to one database.
  const std::string role = "ops:user@" + std::to_string(getpid());
  const std::string password = "p@ss:w/rd? 100%;#";
  support::Exec("postgres", "DROP ROLE IF EXISTS \"" + role + "\"");
  // The password is spelled out again as an SQL literal and must stay equal to `password`; it has
  // no single quote, so it needs no escaping here.
  support::Exec("postgres", "CREATE ROLE \"" + role + "\" LOGIN PASSWORD 'p@ss:w/rd? 100%;#'");
  Json settings = Settings();
  settings["username"] = role;
  settings["password"] = password;
  WriteConfig(settings);
  auto db = Registry();
  db->Connect();
  auto rows = db->Get(kMaster)->Raw("SELECT current_user AS who");
  ASSERT_TRUE(rows.ok()) << rows.message();
  EXPECT_EQ(sql::Get<std::string>(rows->front(), "who"), role);
  db->Close();
  support::Exec("postgres", "DROP ROLE \"" + role + "\"");
}

TEST_F(DatabaseTest, StatementsAreTracedToTheDbLog) {
  WriteConfig(Settings());
  auto db = Registry();
  db->Connect();
  auto master = db->Get(kMaster);
  ASSERT_TRUE(master->Exec("CREATE TABLE thing (id text PRIMARY KEY)").ok());
  ClearLog(DbLog());

  // Puts the key "a" in place, so that the same insert below breaks the primary key.
  ASSERT_TRUE(master->Insert("thing", {{"id", "a"}}).ok());
  ClearLog(DbLog());
  // The log names the source line of the call, so this must stay directly above the failing
  // insert: anything put between the two makes the expected number wrong.
  const unsigned line = __LINE__ + 1;
  auto failed = master->Insert("thing", {{"id", "a"}});
  ASSERT_FALSE(failed.ok());

  auto lines = LogLines(DbLog());
  ASSERT_EQ(lines.size(), 1u);
  const Json& entry = lines[0];
  std::vector<std::string> keys;
  for (const auto& item : entry.items()) keys.push_back(item.key());
  // ordered_json keeps members as they were read, so this checks the order of the keys and not
  // just their presence.
  EXPECT_EQ(keys, (std::vector<std::string>{"level", "ts", "caller", "msg", "line", "elapsed", "rows", "sql", "error"}));
  EXPECT_EQ(entry["level"], "error");
  EXPECT_EQ(entry["msg"], "[sql] query error");
  // Only the end is compared, as the directory in front depends on how the test was built.
  EXPECT_TRUE(entry["line"].get<std::string>().ends_with("database_test.cpp:" + std::to_string(line))) << entry["line"];
  EXPECT_TRUE(entry["elapsed"].is_number());
  EXPECT_EQ(entry["rows"], 0);
  // The logged statement carries the value itself, 'a', and not a placeholder.
  EXPECT_EQ(entry["sql"], R"(INSERT INTO "thing" ("id") VALUES ('a') RETURNING "id")");
  EXPECT_EQ(entry["error"], failed.message());

  // A first-row read that finds nothing is logged like a success.
  ClearLog(DbLog());
  EXPECT_EQ(master->Table("thing").Where("id = ?", "zz").FirstRow().message(), "record not found");
  lines = LogLines(DbLog());
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0]["level"], "info");
  EXPECT_EQ(lines[0]["msg"], "[sql] query execution");
  EXPECT_FALSE(lines[0].contains("error"));
}

TEST_F(DatabaseTest, UnreachableSlaveEndsTheProcessAfterItsLine) {
  Json settings = Settings();
  // Nothing is expected to listen on port 1, so the connection is refused at once.
  settings["slave"]["port"] = 1;
  WriteConfig(settings);
  // The statement runs in a child process. The flush in LogLines reaches only this process's
  // buffers, so finding the lines afterwards shows that the child wrote them out before it exited.
  EXPECT_EXIT(Registry()->Connect(), ::testing::ExitedWithCode(1), "");
  auto lines = LogLines(AppLog());
  ASSERT_EQ(lines.size(), 4u);
  // The fourth message is compared with itself, since its full text depends on the server; the
  // checks below cover its level and its content.
  EXPECT_EQ(Messages(AppLog()),
            (std::vector<std::string>{"Connect To Master DB", "DB Master Connected", "Connect To Slave DB", lines[3]["msg"]}));
  EXPECT_EQ(lines[3]["level"], "fatal");
  EXPECT_NE(lines[3]["msg"].get<std::string>().find("Connection refused"), std::string::npos) << lines[3]["msg"];
}

TEST_F(DatabaseTest, MissingOrNonTextCredentialsAreFatal) {
  struct Case {
    std::string key;
    Json value;  // null: the member is left out
  } cases[] = {{"username", nullptr}, {"password", 1234}, {"database", Json::array({"freight"})}};
  for (const auto& c : cases) {
    Json settings = Settings();
    if (c.value.is_null()) {
      settings.erase(c.key);
    } else {
      settings[c.key] = c.value;
    }
    WriteConfig(settings);
    // Leaves each case with just its own lines; remove merely returns false when there is no file
    // yet.
    std::filesystem::remove(AppLog());
    EXPECT_EXIT(Registry()->Connect(), ::testing::ExitedWithCode(1), "") << c.key;
    auto lines = LogLines(AppLog());
    // A single line means the settings were refused before "Connect To Master DB" was logged.
    ASSERT_EQ(lines.size(), 1u) << c.key;
    EXPECT_EQ(lines[0]["level"], "fatal");
    EXPECT_EQ(lines[0]["msg"], "database settings: database." + c.key + " must be text");
  }
}

TEST_F(DatabaseTest, MalformedHostListsAreFatalNamingTheEntry) {
  // In turn: a text instead of a list, an empty list, a list holding a number, and a list whose
  // second entry has no port. Inner braces build a JSON array, so {5432} is the list [5432].
  const std::pair<Json, std::string> cases[] = {
      {"127.0.0.1:5432", "database.master.hosts must be a list of \"host:port\" texts"},
      {Json::array(), "database.master.hosts must be a list of \"host:port\" texts"},
      {{5432}, "database.master.hosts must be a list of \"host:port\" texts, not 5432"},
      {{"127.0.0.1:5432", "db"}, "database.master.hosts: server \"db\" must be written host:port"},
  };
  for (const auto& [hosts, message] : cases) {
    Json settings = Settings();
    // The block's own host and port remain usable, so the exit shows that a bad list is not passed
    // over in their favour.
    settings["master"]["hosts"] = hosts;
    WriteConfig(settings);
    std::filesystem::remove(AppLog());
    EXPECT_EXIT(Registry()->Connect(), ::testing::ExitedWithCode(1), "") << hosts;
    auto lines = LogLines(AppLog());
    ASSERT_EQ(lines.size(), 1u) << hosts;
    EXPECT_EQ(lines[0]["msg"], "database settings: " + message);
  }
}

TEST_F(DatabaseTest, HostListsReachTheServer) {
  Json settings = Settings();
  const std::string server = support::Env("TEST_PG_HOST") + ":" + support::Env("TEST_PG_PORT");
  // The first entry answers nothing: libpq goes on to the next.
  settings["master"]["hosts"] = {"127.0.0.1:1", server};
  settings["slave"]["hosts"] = {"127.0.0.1:1", server};
  WriteConfig(settings);
  auto db = Registry();
  db->Connect();
  EXPECT_EQ(CurrentDatabase(db->Get(kMaster)), db_name_);
  // "master" keeps one text with the whole list in it, so its connections try the servers in the
  // order written.
  EXPECT_EQ(db->Get(kMaster)->Urls().size(), 1u);

  // "slave" names its list once starting at each server; its second
  // connection (the first one held) opens with the second text.
  auto slave = db->Get(kSlave);
  ASSERT_EQ(slave->Urls().size(), 2u);
  EXPECT_NE(slave->Urls()[0].find("@127.0.0.1:1,"), std::string::npos) << slave->Urls()[0];
  EXPECT_NE(slave->Urls()[1].find("@" + server + ",127.0.0.1:1/"), std::string::npos) << slave->Urls()[1];
  auto held = slave->Begin();
  ASSERT_TRUE(held) << held.message();
  EXPECT_EQ(CurrentDatabase(slave), db_name_);
}

}  // namespace
}  // namespace database
