// Long listing pages (no limit, or more than 1000 rows) leave while they are
// read, in the very bytes of the pages built whole: for provinces, the
// activity log and tariffs, as the super-administrator and as merchant users,
// with a search and a sort, against the same rows fetched as short pages. A
// database failure before the first byte answers 500; one after it ends the
// connection.
#include <gtest/gtest.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "tests/support/seeded_service.h"

namespace {

using nlohmann::json;
namespace seed = support::seed;

// Rows per short page of the reference.
constexpr int64_t kShortPage = 500;

class LongListings : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!support::HaveServers()) return;
    service_ = new support::SeededService("long_listing");
    // Names that need every escape of the encoding, one province in three of
    // Alpha and one in seven of Beta.
    support::Exec(service_->Db(),
                  std::string("INSERT INTO province (name, merchant_id) "
                              "SELECT 'Long ' || lpad(g::text, 4, '0') || ' <&> \"quoted\" \\ é ' || chr(8232), "
                              "CASE WHEN g % 3 = 0 THEN '") +
                      seed::kAlpha + "' WHEN g % 7 = 0 THEN '" + seed::kBeta +
                      "' END FROM generate_series(1, 2600) g;"
                      "INSERT INTO activity_log (table_name, record_id, action, user_id, user_name, merchant_id) "
                      "SELECT 'province', lpad(g::text, 26, '0'), 'CREATE', '" +
                      seed::kAlphaStaff + "', 'Alpha Staff', '" + seed::kAlpha +
                      "' FROM generate_series(1, 2600) g;"
                      "INSERT INTO basic_pricing (merchant_id) SELECT '" +
                      seed::kAlpha + "' FROM generate_series(1, 2600) g");
  }
  static void TearDownTestSuite() {
    delete service_;
    service_ = nullptr;
  }
  void SetUp() override { REQUIRE_TEST_SERVERS(); }

  static support::SeededService& S() { return *service_; }

  // The reply of the page `body` asks for, built from the short pages over
  // the same rows: the first page's text up to its rows, every page's rows,
  // and the closing brackets. Each short page must be sent whole, with its
  // length.
  static std::string FromShortPages(const std::string& token, const std::string& path, json body) {
    const int64_t length = body["length"];
    const int64_t start = body.value("start", int64_t{0});
    const int64_t first_row = start > 1 ? (start - 1) * length : 0;
    EXPECT_EQ(first_row % kShortPage, 0);
    EXPECT_TRUE(length < 0 || length % kShortPage == 0);
    std::string head;
    std::string rows;
    body["length"] = kShortPage;
    for (int64_t page = first_row / kShortPage + 1, taken = 0; length < 0 || taken < length;
         ++page, taken += kShortPage) {
      body["start"] = page;
      const support::HttpReply reply = S().Call(token, "POST", path, body);
      EXPECT_EQ(reply.status, 200) << reply.body.substr(0, 200);
      EXPECT_EQ(reply.Header("Content-Length"), std::to_string(reply.body.size()));
      const size_t rows_at = reply.body.find(R"(,"data":[)", reply.body.find("recordsFiltered")) + 9;
      const std::string page_rows = reply.body.substr(rows_at, reply.body.size() - rows_at - 3);
      if (head.empty()) head = reply.body.substr(0, rows_at);
      if (!rows.empty() && !page_rows.empty()) rows += ',';
      rows += page_rows;
      if (support::Data(reply)["data"].size() < static_cast<size_t>(kShortPage)) break;
    }
    return head + rows + "]}}";
  }

  static inline support::SeededService* service_ = nullptr;
};

TEST_F(LongListings, AreTheBytesOfTheShortPagesOverTheSameRows) {
  const json by_name_desc = {{"draw", 1},
                             {"length", 1000000},
                             {"search", {{"value", "1"}}},
                             {"order", {{{"column", "name"}, {"dir", "desc"}}}},
                             {"columns", {{{"data", "name"}, {"searchable", true}, {"orderable", true}}}}};
  json second_page = by_name_desc;
  second_page.erase("search");
  second_page["start"] = 2;
  second_page["length"] = 1500;
  json nothing_found = by_name_desc;
  nothing_found["search"]["value"] = "no such province";
  const struct {
    const char* label;
    const std::string* token;
    std::string path;
    json body;
    bool chunked;
  } cases[] = {
      {"provinces of a merchant user", &S().alpha, "/master-data/provinces/list", {{"draw", 3}, {"length", -1}}, true},
      {"provinces searched and sorted", &S().admin, "/master-data/provinces/list", by_name_desc, true},
      {"second long page of provinces", &S().admin, "/master-data/provinces/list", second_page, true},
      {"nothing found", &S().beta, "/master-data/provinces/list", nothing_found, false},
      {"activity log", &S().admin, "/activity-logs/list", {{"draw", 1}, {"length", -1}}, true},
      {"tariffs of a merchant user", &S().alpha, "/basic-pricings/list", {{"draw", 1}, {"length", -1}}, true},
  };
  for (const auto& c : cases) {
    const support::HttpReply whole = S().Call(*c.token, "POST", c.path, c.body);
    ASSERT_EQ(whole.status, 200) << c.label << ": " << whole.body.substr(0, 200);
    EXPECT_EQ(whole.Header("Transfer-Encoding") == "chunked", c.chunked) << c.label;
    const std::string expected = FromShortPages(*c.token, c.path, c.body);
    EXPECT_EQ(whole.body.size(), expected.size()) << c.label;
    EXPECT_TRUE(whole.body == expected) << c.label << ": " << whole.body.substr(0, 300) << "\n"
                                        << expected.substr(0, 300);
  }
}

// What came of a listing on a connection of its own.
struct Outcome {
  int status = 0;
  std::string body;    // as far as it came
  bool whole = false;  // the reply ended as HTTP ends a reply
};

Outcome ListAlone(int port, const std::string& token, const json& body) {
  namespace beast = boost::beast;
  namespace http = beast::http;
  boost::asio::io_context io;
  beast::tcp_stream stream(io);
  stream.connect(
      boost::asio::ip::tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)));
  http::request<http::string_body> request(http::verb::post, "/master-data/provinces/list", 11);
  request.set(http::field::host, "test");
  request.set(http::field::authorization, "Bearer " + token);
  request.body() = body.dump();
  request.prepare_payload();
  http::write(stream, request);
  beast::flat_buffer buffer;
  http::response_parser<http::string_body> parser;
  parser.body_limit(64 << 20);
  beast::error_code ec;
  http::read(stream, buffer, parser, ec);
  return {static_cast<int>(parser.get().result_int()), parser.get().body(), !ec && parser.is_done()};
}

// The provinces behind a view whose name fails on one row, the last by id:
// a page sorted by name fails before any row is read, an unsorted long one
// after its first rows have left.
TEST_F(LongListings, ADatabaseFailureAnswers500BeforeTheFirstByteAndEndsTheConnectionAfterIt) {
  const std::string poison = "ZZZZZZZZZZZZZZZZZZZZZZZZZZ";
  support::Exec(S().Db(),
                "ALTER TABLE province RENAME TO province_rows;"
                "CREATE VIEW province AS SELECT id, CASE WHEN name = 'Poison' THEN (1 / (length(name) - 6))::text "
                "ELSE name END AS name, merchant_id FROM province_rows;"
                "INSERT INTO province_rows (id, name) VALUES ('" + poison + "', 'Poison')");
  const json by_name = {{"order", {{{"column", "name"}, {"dir", "asc"}}}},
                        {"columns", {{{"data", "name"}, {"orderable", true}}}}};
  json short_sorted = by_name;
  short_sorted.update({{"draw", 1}, {"length", 10}});
  json long_sorted = by_name;
  long_sorted.update({{"draw", 1}, {"length", -1}});
  const json long_by_id = {{"draw", 1}, {"length", -1}};
  const int port = S().Api().Port();
  const Outcome short_failure = ListAlone(port, S().admin, short_sorted);
  const Outcome long_failure = ListAlone(port, S().admin, long_sorted);
  const Outcome cut = ListAlone(port, S().admin, long_by_id);
  support::Exec(S().Db(),
                "DROP VIEW province; ALTER TABLE province_rows RENAME TO province;"
                "UPDATE province SET name = 'Antidote' WHERE id = '" + poison + "'");
  const support::HttpReply healthy = S().Call(S().admin, "POST", "/master-data/provinces/list", long_by_id);
  support::Exec(S().Db(), "DELETE FROM province WHERE id = '" + poison + "'");

  for (const Outcome* failure : {&short_failure, &long_failure}) {
    EXPECT_EQ(failure->status, 500) << failure->body;
    EXPECT_TRUE(failure->whole);
    EXPECT_TRUE(failure->body.starts_with(R"({"success":false,"message":"ERROR:  division by zero)")) << failure->body;
  }

  EXPECT_EQ(cut.status, 200);
  EXPECT_FALSE(cut.whole) << "the connection ends without the closing chunk";
  ASSERT_EQ(healthy.status, 200);
  const size_t last_row = healthy.body.rfind(R"({"id":")" + poison);
  ASSERT_NE(last_row, std::string::npos);
  // Rows have left, but neither the failing row nor the closing brackets.
  EXPECT_GT(cut.body.size(), 64u * 1024);
  EXPECT_LE(cut.body.size(), last_row);
  EXPECT_EQ(cut.body, healthy.body.substr(0, cut.body.size()));
}

}  // namespace
