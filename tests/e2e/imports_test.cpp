// The import endpoints of the area resources through HTTP: templates,
// uploads, background jobs polled and stopped (by their merchant's users and
// the super-administrator only), and a kill during a job.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <functional>
#include <map>
#include <regex>
#include <string>

#include "pkg/redis/client.h"
#include "pkg/redis/test_server.h"
#include "tests/support/eventually.h"
#include "tests/support/raw_connection.h"
#include "tests/support/seeded_suite.h"

namespace {

using nlohmann::json;
using support::Data;
using support::Message;
using namespace std::chrono_literals;

// Builds a file of one header and count rows. Replies number rows by file line with the header as
// 1, so "Bulk 1" is row 2 and "Bulk 20000" is row 20001.
std::string Provinces(int count, const std::string& prefix) {
  std::string out = "name\n";
  for (int i = 1; i <= count; ++i) out += prefix + " " + std::to_string(i) + "\n";
  return out;
}

// The replies a user gets for a job that does not exist, kept as the yardstick: a job hidden from
// that user must answer with the same status and body.
struct UnknownJobReplies {
  support::HttpReply status, stop;
};

// Tests that count stored rows do so by names or name prefixes of their own, such as "Bulk" or
// "Killed". A new test needs a distinct one, or its rows could enter another test's count.
class Imports : public support::SeededSuite<> {
 protected:
  static void SetUpTestSuite() {
    // Adds a user who belongs to no merchant. The seed's merchant users cannot stand in for it in
    // the tests about ownership.
    Start({.sql = support::seed::UserWithoutMerchant("01J0TEST030000000000000001", "Loose", "loose@test.local")});
  }

  // Sends as the super-administrator. The token is read from S() on each call, so a test that logs
  // in again after a restart only has to replace it there.
  static support::HttpReply Call(const std::string& method, const std::string& target, const std::string& body = "",
                                 std::map<std::string, std::string> headers = {}) {
    return S().Call(S().admin, method, target, body, std::move(headers));
  }
  static json Status(const std::string& resource, const std::string& id) { return StatusAs(S().admin, resource, id); }
  // Returns the reply's data, with the record under "job" and the listed rows under "logs". It
  // expects 200, so tests of a refused status request call the route directly.
  static json StatusAs(const std::string& token, const std::string& resource, const std::string& id) {
    auto reply = S().Call(token, "GET", "/master-data/" + resource + "/import/status/" + id);
    EXPECT_EQ(reply.status, 200) << reply.body;
    return Data(reply);
  }
  static json WaitForStatus(const std::string& id, const std::function<bool(const json&)>& done) {
    return WaitForStatusAs(S().admin, id, done);
  }
  // Polls the job until done accepts it, for at most 60 seconds, and returns the last record seen.
  // It asks through the provinces route whatever the job imports, which works because the status
  // route of one resource also serves jobs of another.
  static json WaitForStatusAs(const std::string& token, const std::string& id,
                              const std::function<bool(const json&)>& done) {
    json job;
    const bool reached = support::Eventually(
        [&] {
          // The record is kept outside the lambda so that the caller gets the very one done
          // accepted, without a further request that might show a later state.
          job = StatusAs(token, "provinces", id)["job"];
          return done(job);
        },
        60s);
    // A function that returns a value cannot use the fatal assertions of GoogleTest, so a timeout
    // is recorded and the caller carries on with the last record.
    if (!reached) ADD_FAILURE() << "job never reached the state: " << job.dump();
    return job;
  }
  // What the status and stop routes answer the user for a job id never issued.
  static UnknownJobReplies UnknownJobAs(const std::string& token) {
    // The id has the shape of a real one, so the reply is about a job that is not there and not
    // about a malformed id.
    const std::string never_issued = "0b7c1c56-0000-4000-8000-000000000001";
    return {S().Call(token, "GET", "/master-data/cities/import/status/" + never_issued),
            S().Call(token, "POST", "/master-data/cities/import/stop", json{{"job_id", never_issued}})};
  }
  static int64_t ProvinceRows(const std::string& condition) { return support::Count(S().Db(), "province", condition); }
};

TEST_F(Imports, TemplateIsADatedCsvDownload) {
  auto reply = Call("GET", "/master-data/provinces/template");
  ASSERT_EQ(reply.status, 200) << reply.body;
  EXPECT_EQ(reply.Header("Content-Type"), "text/csv");
  // The name starts with a date of eight digits, as in 20250131_template.csv; the pattern fixes
  // the century and must match the whole header.
  EXPECT_TRUE(std::regex_match(reply.Header("Content-Disposition"),
                               std::regex("attachment; filename=20[0-9]{6}_template\\.csv")))
      << reply.Header("Content-Disposition");
  EXPECT_EQ(reply.body, "name\nDKI Jakarta\nJawa Barat\nJawa Tengah\nJawa Timur\n");
  EXPECT_EQ(reply.Header("Content-Length"), std::to_string(reply.body.size()));
}

TEST_F(Imports, ErrorReplies) {
  // Each upload has one defect, so the message tells which check refused it. In the last two
  // uploads the only data row is unreadable, and the whole request fails with that row's reason;
  // among readable rows such a row is merely skipped. The 999999 commas make a row of a million
  // fields.
  const struct {
    const char* name;
    std::string method, target, body;
    std::map<std::string, std::string> headers;
    int status;
    std::string message;
  } cases[] = {
      {"no multipart body", "POST", "/master-data/provinces/import", "{}", {{"Content-Type", "application/json"}}, 400,
       "File is required"},
      {"another field name", "POST", "/master-data/provinces/import", support::CsvForm("p.csv", "name\nX\n", "upload"),
       support::CsvFormHeaders(), 400, "File is required"},
      {"not a csv name", "POST", "/master-data/provinces/import", support::CsvForm("provinces.xlsx", "name\nBali\n"),
       support::CsvFormHeaders(), 400, "file must be .csv format"},
      {"empty file", "POST", "/master-data/provinces/import", support::CsvForm("p.csv", ""), support::CsvFormHeaders(),
       400, "failed to read CSV headers: EOF"},
      {"wrong header", "POST", "/master-data/provinces/import", support::CsvForm("p.csv", "title,x\nA,B\n"),
       support::CsvFormHeaders(), 400, "invalid CSV headers. Expected: name. Got: title, x"},
      {"semicolons", "POST", "/master-data/cities/import",
       support::CsvForm("c.csv", "name;province_name;port\r\nBogor;Jawa Barat;\r\n"), support::CsvFormHeaders(), 400,
       "invalid CSV headers. Expected: name, province_name, port. Got: name;province_name;port; the file seems to use "
       "';' between fields; save it as comma-separated (CSV)"},
      {"tabs", "POST", "/master-data/cities/import", support::CsvForm("c.csv", "name\tprovince_name\tport\nBogor\tJawa Barat\t\n"),
       support::CsvFormHeaders(), 400,
       "invalid CSV headers. Expected: name, province_name, port. Got: name\\u0009province_name\\u0009port; the file "
       "seems to use tab between fields; save it as comma-separated (CSV)"},
      {"unterminated quote", "POST", "/master-data/provinces/import", support::CsvForm("p.csv", "name\n\"Bali\n"),
       support::CsvFormHeaders(), 400,
       "no data row could be read: parse error on line 2, column 7: extraneous or missing \" in quoted-field"},
      {"a row of a million columns", "POST", "/master-data/provinces/import",
       support::CsvForm("p.csv", "name\n" + std::string(999999, ',') + "\n"), support::CsvFormHeaders(), 400,
       "no data row could be read: record on line 2: wrong number of fields"},
      {"unknown job", "GET", "/master-data/provinces/import/status/0b7c1c56-0000-4000-8000-000000000000", "", {}, 404,
       "Job not found"},
      {"stop without id", "POST", "/master-data/provinces/import/stop", "{}", {}, 400, "job_id is required"},
      {"stop with empty id", "POST", "/master-data/provinces/import/stop", R"({"job_id":""})", {}, 400,
       "job_id is required"},
      {"stop with no JSON", "POST", "/master-data/provinces/import/stop", "job", {}, 400, "job_id is required"},
      {"stop of an unknown job", "POST", "/master-data/provinces/import/stop", R"({"job_id":"nope"})", {}, 400,
       "job not found or already completed"},
  };
  for (const auto& c : cases) {
    auto reply = Call(c.method, c.target, c.body, c.headers);
    EXPECT_EQ(reply.status, c.status) << c.name << ": " << reply.body;
    EXPECT_EQ(Message(reply), c.message) << c.name;
    EXPECT_EQ(support::Envelope(reply)["success"], false) << c.name;
  }
  // These requests carry no token. The status id "x" names no job, so 401 instead of 404 shows
  // that the session is checked before the job is looked up.
  for (const std::string target : {"/master-data/provinces/template", "/master-data/provinces/import/status/x"}) {
    EXPECT_EQ(S().Api().Client().Get(target).status, 401) << target;
  }
  EXPECT_EQ(S().Api().Client().Post("/master-data/provinces/import", "").status, 401);
  EXPECT_EQ(S().Api().Client().Post("/master-data/provinces/import/stop", "{}").status, 401);
}

TEST_F(Imports, MerchantUserWithoutMerchantCannotImport) {
  const std::string loose = S().Login("loose@test.local", support::seed::kStaffPassword);
  // The file itself is fine; the refusal is about the user, whose rows would have no merchant and
  // so be shared by everyone. The count below confirms that nothing was written before the
  // refusal.
  auto refused = S().Import(loose, "provinces", "p.csv", "name\nLoose Row\n");
  EXPECT_EQ(refused.status, 403) << refused.body;
  EXPECT_EQ(Message(refused),
            "Forbidden: only the super-administrator creates shared rows, and this user has no merchant");
  EXPECT_EQ(ProvinceRows("name = 'Loose Row'"), 0);

  // The counterpart: a user with a merchant may import, and the row is stored under that merchant
  // without the file naming one.
  auto allowed = S().Import(S().alpha, "provinces", "p.csv", "name\nAlpha Row\n");
  ASSERT_EQ(allowed.status, 200) << allowed.body;
  EXPECT_EQ(support::Scalar(S().Db(), "SELECT merchant_id FROM province WHERE name = 'Alpha Row'"),
            support::seed::kAlpha);
}

TEST_F(Imports, EveryAreaLevelImports) {
  auto city_template = Call("GET", "/master-data/cities/template");
  ASSERT_EQ(city_template.status, 200);
  EXPECT_EQ(city_template.body,
            "name,province_name,port\nJakarta Pusat,DKI Jakarta,\nBandung,Jawa Barat,\nSurabaya,Jawa Timur,\n"
            "Semarang,Jawa Tengah,\n");
  // The order matters, since each level names as its parent the row the level before inserted:
  // Kota Uji, then Kecamatan Uji, then Kelurahan Uji, then 99999. The first file writes its
  // province as " jawa barat " to show that surrounding spaces and letter case do not prevent the
  // match; the message has the spaces trimmed but keeps the case.
  const struct {
    const char* resource;
    std::string csv;
    std::string inserted;
  } levels[] = {
      {"cities", "name,province_name,port\nKota Uji, jawa barat ,Pelabuhan\n", "Row 2: 'Kota Uji, jawa barat' inserted successfully"},
      {"districts", "name,city_name,province_name\nKecamatan Uji,Kota Uji,Jawa Barat\n",
       "Row 2: 'Kecamatan Uji, Kota Uji, Jawa Barat' inserted successfully"},
      {"subdistricts", "name,district_name,city_name,province_name\nKelurahan Uji,Kecamatan Uji,Kota Uji,Jawa Barat\n",
       "Row 2: 'Kelurahan Uji, Kecamatan Uji, Kota Uji, Jawa Barat' inserted successfully"},
      {"postal-codes",
       "postal_code,subdistrict_name,district_name,city_name,province_name\n99999,Kelurahan Uji,Kecamatan Uji,Kota "
       "Uji,Jawa Barat\n",
       "Row 2: '99999, Kelurahan Uji, Kecamatan Uji, Kota Uji, Jawa Barat' inserted successfully"},
  };
  for (const auto& level : levels) {
    auto reply = S().Import(S().admin, level.resource, "level.csv", level.csv);
    // A failed level ends the test, because the later ones would then fail only for want of their
    // parent.
    ASSERT_EQ(reply.status, 200) << level.resource << ": " << reply.body;
    const json data = Data(reply);
    EXPECT_EQ(data["imported"], 1) << level.resource << ": " << reply.body;
    EXPECT_EQ(data["logs"][0]["message"], level.inserted) << level.resource;
  }
  // The joins follow the stored ids, so this confirms that the postal code points at the
  // subdistrict and the city imported above, and not merely that the names were accepted.
  EXPECT_EQ(support::Count(S().Db(), "postal_code p JOIN subdistrict s ON p.subdistrict_id = s.id "
                                 "JOIN city c ON p.city_id = c.id", "p.postal_code = '99999' AND "
                                 "s.name = 'Kelurahan Uji' AND c.port = 'Pelabuhan'"),
            1);
  auto unknown = Call("GET", "/master-data/districts/import/status/never-issued");
  EXPECT_EQ(unknown.status, 404);
  EXPECT_EQ(Message(unknown), "Job not found");
}

TEST_F(Imports, HeaderOnlyFile) {
  auto reply = S().Import(S().admin, "provinces", "p.csv", "name\n");
  ASSERT_EQ(reply.status, 200) << reply.body;
  // A file with only its header is a successful import of nothing, whereas a file without any
  // content is refused with 400. The raw body is compared, which also fixes the member order and
  // "logs" being null instead of an empty list.
  EXPECT_EQ(reply.body,
            R"({"success":true,"data":{"total_rows":0,"imported":0,"skipped":0,"logs":null,)"
            R"("errors":["CSV file is empty or has only headers"],"is_async":false}})");
}

TEST_F(Imports, SyncImportRepliesWithEveryRow) {
  auto reply = S().Import(S().admin, "provinces", "Sync.CSV", "name\nSync One\nS\nsync one\nSync Two,extra\n");
  ASSERT_EQ(reply.status, 200) << reply.body;
  const json data = Data(reply);
  // These two members belong to a background import; a client can tell from them whether there is
  // a job to poll.
  EXPECT_FALSE(data.contains("job_id"));
  EXPECT_FALSE(data.contains("message"));
  EXPECT_EQ(data["total_rows"], 4) << "the row of two fields is read and refused";
  EXPECT_EQ(data["imported"], 2);
  EXPECT_EQ(data["skipped"], 2);
  EXPECT_EQ(data["is_async"], false);
  EXPECT_EQ(data["errors"], json({"Row 3: name must be at least 2 characters",
                                  "Row 5: record on line 5: wrong number of fields"}));
  // The log is not in file order: the refused rows 3 and 5 come first and the inserted ones
  // follow, so row 2 is the third entry.
  EXPECT_EQ(data["logs"][0], json({{"row", 3}, {"status", "error"}, {"data", "S"},
                                   {"message", "Row 3: name must be at least 2 characters"}}));
  EXPECT_EQ(data["logs"][1]["status"], "error");
  EXPECT_EQ(data["logs"][2], json({{"row", 2}, {"status", "inserted"}, {"data", "Sync One"},
                                   {"message", "Row 2: 'Sync One' inserted successfully"}}));
  EXPECT_EQ(data["logs"].size(), 4u);
  EXPECT_EQ(ProvinceRows("UPPER(name) = 'SYNC ONE'"), 2) << "equal rows of one batch are both written";
}

TEST_F(Imports, AnExcelCsvUtf8FileImports) {
  // The file starts with a byte order mark and ends its lines with CRLF, as Excel saves it. A mark
  // left in place would become part of the first column name and the header would be refused.
  auto reply = S().Import(S().admin, "cities", "excel.csv",
                      "\xEF\xBB\xBFname,province_name,port\r\nKota Excel,Jawa Barat,\r\nKota Excel Dua,DKI Jakarta,Priok\r\n");
  ASSERT_EQ(reply.status, 200) << reply.body;
  const json data = Data(reply);
  EXPECT_EQ(data["total_rows"], 2);
  EXPECT_EQ(data["imported"], 2) << reply.body;
  // The first city has an empty port. Were it stored as NULL, the concatenation would be NULL too
  // and string_agg would drop the city, so the leading "Kota Excel/" shows an empty string.
  EXPECT_EQ(support::Query(S().Db(), "SELECT string_agg(name || '/' || port, '|' ORDER BY name) FROM city "
                                 "WHERE name LIKE 'Kota Excel%'")[0][0],
            "Kota Excel/|Kota Excel Dua/Priok");
}

TEST_F(Imports, ABadRowIsRefusedAloneAndTheCountsAddUp) {
  std::string nul_file = "name\n";
  for (int i = 1; i <= 499; ++i) nul_file += "Nul Good " + std::to_string(i) + "\n";
  nul_file.insert(nul_file.find("Nul Good 250\n"), std::string("Nul\0Row\n", 8));
  const struct {
    const char* name;
    std::string csv;
    int total;
    int bad_row;
    json data;  // the refused row's fields as the reply shows them
    std::string message;
  } cases[] = {
      {"Windows-1252 among good rows", "name\nCafe Good One\nCaf\xE9 Bad\nCafe Good Two\nCafe Good Three\n", 4, 3,
       "Caf\uFFFD Bad", "Row 3: the text is not valid UTF-8; save the file as UTF-8"},
      {"NUL among 499 good rows", nul_file, 500, 251, std::string("Nul\0Row", 7),
       "Row 251: the text holds a NUL character (byte 0), which cannot be stored; remove it from the file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto reply = S().Import(S().admin, "provinces", "bad.csv", c.csv);
    ASSERT_EQ(reply.status, 200) << reply.body;
    const json data = Data(reply);
    EXPECT_EQ(data["total_rows"], c.total);
    EXPECT_EQ(data["imported"], c.total - 1);
    EXPECT_EQ(data["skipped"], 1);
    EXPECT_EQ(data["errors"], json::array({c.message}));
    // The entries are counted one by one so that the log is checked against the totals. An entry
    // that is not "inserted" must be exactly the one refused row, so a good row dragged down with
    // it would be noticed.
    int inserted = 0;
    for (const json& entry : data["logs"]) {
      if (entry["status"] == "inserted") {
        ++inserted;
      } else {
        EXPECT_EQ(entry, json({{"row", c.bad_row}, {"status", "error"}, {"data", c.data}, {"message", c.message}}));
      }
    }
    EXPECT_EQ(inserted, c.total - 1);
  }
  EXPECT_EQ(ProvinceRows("name LIKE 'Cafe Good %'"), 3);
  EXPECT_EQ(ProvinceRows("name LIKE 'Nul Good %'"), 499);
}

TEST_F(Imports, ABackgroundJobRefusesBadRowsAlone) {
  std::string csv = Provinces(10100, "Job Bad");
  // The bad rows are the first, one in the middle and the last. The newline in the search text
  // keeps "Job Bad 1" from matching "Job Bad 10", and the stray byte is put in front of it, which
  // leaves the number of rows unchanged.
  for (const std::string good : {"Job Bad 1\n", "Job Bad 5000\n", "Job Bad 10100\n"}) {
    const size_t at = csv.find(good);
    csv.replace(at, good.size(), good.substr(0, good.size() - 1) + "\xE9\n");
  }
  auto reply = S().Import(S().admin, "provinces", "job.csv", csv);
  ASSERT_EQ(reply.status, 200) << reply.body;
  const std::string id = Data(reply)["job_id"];
  // Waiting for "completed" makes the counts final: 10100 rows less the three bad ones gives
  // 10097.
  const json job = WaitForStatus(id, [](const json& j) { return j["status"] == "completed"; });
  EXPECT_EQ(job["total"], 10100);
  EXPECT_EQ(job["imported"], 10097);
  EXPECT_EQ(job["imported"].get<int>() + job["skipped"].get<int>(), job["total"].get<int>());
  // The record reads "completed" a moment before the job's last log save.
  json logs;
  // Asks every 50 ms, up to 600 times or at least 30 seconds, and stops as soon as the log is
  // there. If it never comes, the loop below has nothing to run over and the comparison of the row
  // numbers fails.
  for (int i = 0; i < 600 && (logs = Status("provinces", id)["logs"]).is_null(); ++i) std::this_thread::sleep_for(50ms);
  std::vector<int> refused;
  for (const json& entry : logs) {
    EXPECT_EQ(entry["message"], "Row " + std::to_string(entry["row"].get<int>()) +
                                    ": the text is not valid UTF-8; save the file as UTF-8");
    refused.push_back(entry["row"]);
  }
  // Row numbers are one above the numbers in the names because of the header: 1, 5000 and 10100
  // become 2, 5001 and 10101.
  EXPECT_EQ(refused, (std::vector<int>{2, 5001, 10101}));
  EXPECT_EQ(ProvinceRows("name LIKE 'Job Bad %'"), 10097);
}

TEST_F(Imports, BackgroundJobIsPolledAndStopped) {
  // The file is long enough for the import to be still running when the stop is sent; a job that
  // finished first would answer the stop with 400.
  auto reply = S().Import(S().admin, "provinces", "big.csv", Provinces(20000, "Bulk"));
  ASSERT_EQ(reply.status, 200) << reply.body;
  const json data = Data(reply);
  const std::string id = data["job_id"];
  EXPECT_EQ(id.size(), 36u);
  EXPECT_EQ(data["total_rows"], 20000);
  EXPECT_EQ(data["is_async"], true);
  // This reply is sent when the job starts, so it has no results yet; log and errors are null and
  // the imported count is 0.
  EXPECT_EQ(data["logs"], nullptr);
  EXPECT_EQ(data["errors"], nullptr);
  EXPECT_EQ(data["imported"], 0);
  EXPECT_EQ(data["message"], "Import started. Poll /import/status/" + id + " for progress.");

  // A running job does not hold other requests up.
  EXPECT_EQ(Call("GET", "/master-data/provinces/template").status, 200);

  // Waiting for 500 rows makes sure that the stop meets a job that has written something, so the
  // counts compared afterwards are not trivially zero.
  WaitForStatus(id, [](const json& job) { return job["imported"].get<int>() >= 500; });
  EXPECT_EQ(Status("postal-codes", id)["job"]["id"], id) << "any resource serves any job";
  // The stop goes through the cities route although the job imports provinces, as the job is found
  // by its id alone.
  auto stop = Call("POST", "/master-data/cities/import/stop", json{{"job_id", id}}.dump());
  ASSERT_EQ(stop.status, 200) << stop.body;
  EXPECT_EQ(Data(stop), json({{"message", "Job stopped"}}));

  // The stop answers once the job has ended: the record read right after
  // it and the log count the rows the database holds, the batch that waited
  // when the stop came included, and a second stop finds the job ended.
  const json status = Status("provinces", id);
  const json& job = status["job"];
  EXPECT_EQ(job["status"], "stopped");
  EXPECT_TRUE(job.contains("finished_at"));
  EXPECT_EQ(status["logs"], nullptr) << "only error and skipped entries are listed";
  // Fewer rows than the file holds means that the stop really cut the job short; the next check
  // then demands that the record counts them exactly.
  EXPECT_LT(ProvinceRows("name LIKE 'Bulk %'"), 20000);
  EXPECT_EQ(ProvinceRows("name LIKE 'Bulk %'"), job["imported"].get<int>());
  EXPECT_EQ(Call("POST", "/master-data/provinces/import/stop", json{{"job_id", id}}.dump()).status, 400);
  // The status route leaves inserted rows out of its log, so the stored log is read from Redis
  // directly to count them.
  const json stored = json::parse(
      redis::testing::Raw(S().Api().RedisOptions(), {"GET", "import_job:" + id + ":logs"}).text);
  int64_t inserted = 0;
  for (const json& entry : stored) inserted += entry["status"] == "inserted";
  EXPECT_EQ(inserted, ProvinceRows("name LIKE 'Bulk %'"));
}

// With import.max_running_jobs 1, a second background import while one runs
// is refused with 429 and leaves no job behind.
TEST_F(Imports, AJobPastTheRunningLimitIsRefusedWith429AndCreatesNothing) {
  // A second service is started from a copy of the suite's settings, with its own port and the
  // limit. The suite's service keeps its settings, and ProvinceRows can still be used to look for
  // rows of the refused upload.
  json settings = S().Settings();
  settings["app"]["port"] = support::FreePort();
  settings["import"] = {{"max_running_jobs", 1}};
  support::ApiProcess limited(settings);
  const std::string token = support::Login(limited, "admin@veyra.local", "admin12345");
  // Each upload has 30000 rows, so the first is still running when the second arrives; a short
  // file could finish in between and the second would be accepted.
  auto upload = [&](const std::string& prefix) {
    auto headers = support::CsvFormHeaders();
    headers["Authorization"] = "Bearer " + token;
    return limited.Client().Send("POST", "/master-data/provinces/import",
                                 support::CsvForm("l.csv", Provinces(30000, prefix)), headers);
  };
  auto first = upload("Limit One");
  ASSERT_EQ(first.status, 200) << first.body;
  const std::string id = Data(first)["job_id"];

  auto refused = upload("Limit Two");
  EXPECT_EQ(refused.status, 429) << refused.body;
  EXPECT_EQ(support::Envelope(refused)["success"], false);
  EXPECT_EQ(Message(refused),
            "too many imports running: at most 1 at once; try again when one has finished");
  auto store = redis::Open(limited.RedisOptions());
  ASSERT_TRUE(store) << store.message();
  auto keys = (*store)->Scan("import_job:*", 100);
  ASSERT_TRUE(keys) << keys.message();
  // Without this check the loop below would also pass on an empty result and prove nothing about
  // the refused upload.
  ASSERT_FALSE(keys->empty());
  for (const std::string& key : *keys) {
    // The running job may have several keys, for its record, log and heartbeat, which all begin
    // with its id. A key left in this store by another test's job would fail here as well.
    EXPECT_TRUE(key.starts_with("import_job:" + id)) << "a key of another job: " << key;
  }
  // The stop answers only once the job has ended, so the import is no longer writing when the test
  // shuts this service down.
  auto stop = limited.Client().Send("POST", "/master-data/provinces/import/stop", json{{"job_id", id}}.dump(),
                                    {{"Authorization", "Bearer " + token}});
  EXPECT_EQ(stop.status, 200) << stop.body;
  EXPECT_EQ(ProvinceRows("name LIKE 'Limit Two %'"), 0);
}

TEST_F(Imports, AJobOfAnotherMerchantAnswersAsAnUnknownOne) {
  const std::string& alpha = S().alpha;
  const std::string loose = S().Login("loose@test.local", support::seed::kStaffPassword);
  auto started = S().Import(alpha, "provinces", "alpha.csv", Provinces(30000, "Alpha Bulk"));
  ASSERT_EQ(started.status, 200) << started.body;
  const std::string id = Data(started)["job_id"];
  // The job is known to be running and visible to its owner before others ask for it, so their
  // replies cannot be explained by a job that has not started.
  WaitForStatusAs(alpha, id, [](const json& job) { return job["imported"].get<int>() >= 500; });

  for (const auto& [name, token] : {std::pair{"Beta", S().beta}, std::pair{"a user without merchant", loose}}) {
    // The expected replies are fetched with the same token instead of being written out, so the
    // test holds whatever the wording, as long as a foreign job and an unknown one look alike.
    const UnknownJobReplies unknown = UnknownJobAs(token);
    auto status = S().Call(token, "GET", "/master-data/cities/import/status/" + id);
    EXPECT_EQ(status.status, unknown.status.status) << name;
    EXPECT_EQ(status.body, unknown.status.body) << name;
    auto stop = S().Call(token, "POST", "/master-data/cities/import/stop", json{{"job_id", id}});
    EXPECT_EQ(stop.status, unknown.stop.status) << name;
    EXPECT_EQ(stop.body, unknown.stop.body) << name;
  }
  EXPECT_EQ(StatusAs(alpha, "provinces", id)["job"]["status"], "processing") << "the refused stops left it running";

  // The owner shown is the merchant that started the import, not the super-administrator who is
  // asking.
  const json seen = Status("postal-codes", id)["job"];
  EXPECT_EQ(seen["id"], id) << "the super-administrator reaches every job";
  EXPECT_EQ(seen["owner"], support::seed::kAlpha);

  // Letting the job run to its end shows that the refused stops had no later effect either: the
  // full 30000 rows arrive, stored under alpha.
  const json done = WaitForStatusAs(alpha, id, [](const json& job) { return job["status"] == "completed"; });
  EXPECT_EQ(done["imported"], 30000);
  EXPECT_EQ(done["owner"], support::seed::kAlpha);
  EXPECT_EQ(ProvinceRows(std::string("name LIKE 'Alpha Bulk %' AND merchant_id = '") + support::seed::kAlpha + "'"), 30000);
}

// A record that names no owner, as the job store wrote before jobs kept one,
// is reached by the super-administrator alone.
TEST_F(Imports, AJobRecordWithoutOwnerIsTheSuperAdministrators) {
  const std::string id = "0b7c1c56-0000-4000-8000-00000000beef";
  const std::string key = "import_job:" + id;
  // The record is written by hand because an import started now would store an owner. It does name
  // a user of alpha, and alpha must still be refused: the owner is not derived from that user.
  redis::testing::Raw(S().Api().RedisOptions(),
                      {"HSET", key, "id", id, "status", "completed", "total", "10000", "imported", "10000", "skipped",
                       "0", "progress", "100", "created_at", "2025-01-31T10:20:30Z", "meta_user_id",
                       support::seed::kAlphaStaff, "meta_table", "name"});
  const UnknownJobReplies unknown = UnknownJobAs(S().alpha);
  auto status = S().Call(S().alpha, "GET", "/master-data/cities/import/status/" + id);
  EXPECT_EQ(status.status, unknown.status.status);
  EXPECT_EQ(status.body, unknown.status.body);

  const json job = Status("cities", id)["job"];
  // Redis holds the counts as text, and the reply turns them back into numbers.
  EXPECT_EQ(job["imported"], 10000);
  // Reading the record must not fill in an owner that was not stored.
  EXPECT_FALSE(job.contains("owner"));
}

TEST_F(Imports, UploadsUpTo64MiBAreRead) {
  // The body is 60 MiB in one row under a wrong header. The refusal names that header, which shows
  // that the upload was accepted and parsed, without spending time on an import.
  const std::string large = "title\n" + std::string(60 << 20, 'a');
  auto reply = S().Import(S().admin, "provinces", "large.csv", large);
  EXPECT_EQ(reply.status, 400);
  EXPECT_EQ(Message(reply), "invalid CSV headers. Expected: name. Got: title");

  // A larger body is refused from its announced length, before it is sent.
  support::RawConnection connection(S().Api().Port());
  // Only the head of the request is sent, announcing 67108865 bytes, one more than 64 MiB. A raw
  // connection is used because the reply has to come while the body is still outstanding.
  connection.Send("POST /master-data/provinces/import HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " +
                  S().admin + "\r\nContent-Type: multipart/form-data; boundary=" + support::kFormBoundary +
                  "\r\nContent-Length: " + std::to_string((64 << 20) + 1) + "\r\n\r\n");
  EXPECT_EQ(connection.ReadReply().result_int(), 413);

  // Spaces before {} are valid JSON, so the 2 MiB body is refused for its size alone, although an
  // upload of that size would be read.
  auto json_route = Call("POST", "/master-data/provinces/import/stop", std::string(2 << 20, ' ') + "{}");
  EXPECT_EQ(json_route.status, 413) << "the JSON routes keep their own limit";
}

// Runs last: it kills and restarts the service. The job's heartbeat lapses
// with its process, and the restarted service, on the same Redis, reads the
// job as stopped with the counts of its last stored batch.
TEST_F(Imports, ZKillDuringAJobLeavesItReadableAsStopped) {
  auto reply = S().Import(S().admin, "provinces", "kill.csv", Provinces(30000, "Killed"));
  ASSERT_EQ(reply.status, 200) << reply.body;
  const std::string id = Data(reply)["job_id"];
  // At least two batches of 500 are recorded before the kill, so there is progress that the
  // restarted service can report.
  WaitForStatus(id, [](const json& job) { return job["imported"].get<int>() >= 1000; });
  S().Api().Stop();
  // Read while the service is down, so nothing can renew the key. Redis answers -1 for a key
  // without expiry and -2 for a missing one; a value from 1 to 15 means the heartbeat is there and
  // will lapse by itself.
  const long long heartbeat = redis::testing::Raw(S().Api().RedisOptions(), {"TTL", "import_job:" + id + ":heartbeat"}).integer;
  EXPECT_GT(heartbeat, 0);
  EXPECT_LE(heartbeat, 15);
  S().Api().Start();
  // The helpers send S().admin, so the token of the new login has to be put there before the job
  // is polled.
  S().admin = S().Login("admin@veyra.local", "admin12345");

  // The record still reads "processing" until the heartbeat lapses, at most 15 seconds later,
  // which is well within the 60 seconds this waits.
  const json job = WaitForStatus(id, [](const json& seen) { return seen["status"] != "processing"; });
  EXPECT_EQ(job["status"], "stopped");
  EXPECT_TRUE(job.contains("finished_at"));
  EXPECT_EQ(job["errors"],
            json({"import interrupted: the service running this job stopped before the job finished"}));
  const int imported = job["imported"].get<int>();
  EXPECT_GE(imported, 1000);
  EXPECT_EQ(imported % 500, 0) << "progress is stored after whole batches";
  // A batch committed just before the kill may not have been counted yet.
  EXPECT_GE(ProvinceRows("name LIKE 'Killed %'"), imported);
  // The rows may be ahead of the record by one batch at most: with 1500 recorded, the table holds
  // between 1500 and 2000.
  EXPECT_LE(ProvinceRows("name LIKE 'Killed %'"), imported + 500);
  // A second read through another resource must give the same record, including finished_at, so
  // the end is not worked out anew on each request.
  EXPECT_EQ(Status("cities", id)["job"], job) << "the record now reads stopped for good";
  EXPECT_EQ(Call("POST", "/master-data/provinces/import/stop", json{{"job_id", id}}.dump()).status, 400);

  // The interrupted job must not block new ones: the restarted service takes a fresh upload and
  // imports it at once.
  auto after = S().Import(S().admin, "provinces", "after.csv", "name\nAfter Restart\n");
  ASSERT_EQ(after.status, 200) << after.body;
  EXPECT_EQ(Data(after)["imported"], 1);
}

}  // namespace
