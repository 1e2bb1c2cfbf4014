// The request examples of docs/openapi.json against the service over a fresh
// demo seed: every path-parameter example and every id in a request example
// names a seed row of its own resource, and every documented operation sent
// with its examples, in the document's order and with the super-administrator's
// token, gets its lowest documented 2xx status. The writes act on the seed's
// demo rows ("Demo Rename", "Demo Delete", "Demo Sort"), so that no example
// takes away a row that a later one names.
//
// Exempt: the import routes (/import, /import/stop, /import/status/{jobId}).
// The upload is multipart, not JSON, and the job ids of stop and status come
// from an upload's reply, not from the seed.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/support/api_process.h"
#include "tests/support/test_env.h"

namespace {

using nlohmann::ordered_json;

ordered_json Document() {
  std::ifstream in(std::string(DOCS_DIR) + "/openapi.json");
  if (!in) throw std::runtime_error("cannot read " DOCS_DIR "/openapi.json");
  return ordered_json::parse(in);
}

bool Exempt(const std::string& path) { return path.find("/import") != std::string::npos; }

bool StartsWith(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

// The table of the rows a route's {id} (and a body's "id") names.
std::string TableOfPath(const std::string& path) {
  static const std::vector<std::pair<std::string, std::string>> tables = {
      {"/master-data/provinces/", "province"},       {"/master-data/cities/", "city"},
      {"/master-data/districts/", "district"},       {"/master-data/subdistricts/", "subdistrict"},
      {"/master-data/postal-codes/", "postal_code"}, {"/master-data/cost-components/", "cost_component"},
      {"/master-data/package-types/", "package_type"}, {"/master-data/modas/", "moda"},
      {"/basic-pricings/", "basic_pricing"},         {"/activity-logs/", "activity_log"},
  };
  for (const auto& [prefix, table] : tables)
    if (StartsWith(path, prefix)) return table;
  return "";
}

// The table a body member ending in "_id" names ("province_source_id" names a
// province). The longer names first: "subdistrict_..." also holds "district".
std::string TableOfMember(const std::string& member) {
  for (const char* table : {"postal_code", "subdistrict", "district", "city", "province", "package_type", "moda",
                            "cost_component", "merchant"})
    if (StartsWith(member, table)) return table;
  return "";
}

struct Operation {
  std::string method, path, target;  // target: the path with its examples
  ordered_json body;                 // null: no request body
  int expected = 0;                  // the lowest documented 2xx
};

class DocumentedExamples : public ::testing::Test {
 protected:
  void SetUp() override { REQUIRE_TEST_SERVERS(); }

  static ordered_json Parameter(const ordered_json& doc, const ordered_json& p) {
    if (!p.contains("$ref")) return p;
    const std::string ref = p["$ref"];
    const std::string prefix = "#/components/parameters/";
    EXPECT_TRUE(StartsWith(ref, prefix)) << ref;
    return doc["components"]["parameters"][ref.substr(prefix.size())];
  }

  // Every operation of the document in its order, the exempt ones left out.
  static std::vector<Operation> Operations(const ordered_json& doc) {
    std::vector<Operation> operations;
    for (const auto& [path, item] : doc["paths"].items()) {
      if (Exempt(path)) continue;
      for (const auto& [method, op] : item.items()) {
        if (method != "get" && method != "post" && method != "put" && method != "delete" && method != "patch")
          continue;
        Operation o{method, path, path, nullptr, 0};
        for (auto& c : o.method) c = static_cast<char>(toupper(c));
        ordered_json params = item.value("parameters", ordered_json::array());
        for (const auto& p : op.value("parameters", ordered_json::array())) params.push_back(p);
        for (const auto& raw : params) {
          const ordered_json p = Parameter(doc, raw);
          if (p.value("in", "") != "path") continue;
          const std::string name = p["name"], placeholder = "{" + name + "}";
          if (!p.contains("example")) {
            ADD_FAILURE() << o.method << " " << path << ": path parameter " << name << " has no example";
            continue;
          }
          const auto at = o.target.find(placeholder);
          if (at != std::string::npos) o.target.replace(at, placeholder.size(), p["example"].get<std::string>());
        }
        if (op.contains("requestBody")) {
          const ordered_json& content = op["requestBody"]["content"];
          EXPECT_TRUE(content.contains("application/json")) << o.method << " " << path;
          if (content.contains("application/json")) {
            EXPECT_TRUE(content["application/json"].contains("example")) << o.method << " " << path << ": no example";
            o.body = content["application/json"].value("example", ordered_json());
          }
        }
        for (const auto& [code, reply] : op["responses"].items()) {
          if (code.size() == 3 && code[0] == '2' && (o.expected == 0 || std::stoi(code) < o.expected))
            o.expected = std::stoi(code);
        }
        EXPECT_NE(o.expected, 0) << o.method << " " << path << " documents no 2xx";
        operations.push_back(std::move(o));
      }
    }
    return operations;
  }

  // The ids a request example names, each with the table it must be found in.
  static void Ids(const std::string& path, const std::string& member, const ordered_json& value,
                  std::vector<std::pair<std::string, std::string>>& ids) {
    if (value.is_object()) {
      for (const auto& [key, inner] : value.items()) Ids(path, key, inner, ids);
    } else if (value.is_array()) {
      for (const auto& inner : value) Ids(path, member, inner, ids);
    } else if (value.is_string() && (member == "id" || member.ends_with("_id"))) {
      ids.emplace_back(member == "id" ? TableOfPath(path) : TableOfMember(member), value.get<std::string>());
    }
  }
};

TEST_F(DocumentedExamples, EveryIdOfARequestExampleIsASeedRowOfItsResource) {
  const ordered_json doc = Document();
  const std::string db = support::FreshDatabase("examples_ids");
  support::Exec(db, support::ReadFile(support::Env("TEST_SEED")));
  int checked = 0;
  for (const Operation& o : Operations(doc)) {
    std::vector<std::pair<std::string, std::string>> ids;
    if (o.target != o.path) {
      // The only path parameter outside the exempt routes besides {id} is the
      // file name of /docs/{filepath}.
      if (o.path.find("{id}") != std::string::npos) {
        const std::string prefix = o.path.substr(0, o.path.find("{id}"));
        ids.emplace_back(TableOfPath(o.path), o.target.substr(prefix.size(), 26));
      }
    }
    if (!o.body.is_null() && !o.path.ends_with("/list")) Ids(o.path, "", o.body, ids);
    for (const auto& [table, id] : ids) {
      ASSERT_NE(table, "") << o.method << " " << o.path << ": no table for " << id;
      EXPECT_TRUE(StartsWith(id, "01J0SEED")) << o.method << " " << o.path << ": " << id << " is no seed id";
      EXPECT_EQ(support::Query(db, "SELECT count(*) FROM " + table + " WHERE id = '" + id + "'")[0][0], "1")
          << o.method << " " << o.path << ": " << id << " is no " << table << " of the seed";
      ++checked;
    }
  }
  EXPECT_GE(checked, 30) << "the examples name the seed's rows";
}

TEST_F(DocumentedExamples, EachOperationSentWithItsExamplesGetsItsDocumentedSuccess) {
  const ordered_json doc = Document();
  const std::string db = support::FreshDatabase("examples");
  support::Exec(db, support::ReadFile(support::Env("TEST_SEED")));
  support::ApiProcess api(support::TestSettings(db, support::FreePort()), true, DOCS_DIR);
  auto login = [&] {
    auto reply = api.Client().Post("/login", R"({"email":"admin@veyra.local","password":"admin12345"})");
    if (reply.status != 200) throw std::runtime_error("login: " + reply.body);
    return nlohmann::json::parse(reply.body)["data"]["token"].get<std::string>();
  };
  std::string admin = login();

  const std::vector<Operation> operations = Operations(doc);
  ASSERT_GE(operations.size(), 60u) << "the document's operations were read";
  for (const Operation& o : operations) {
    // Logout ends the login that sends it: a login of its own.
    const std::string token = o.path == "/logout" ? login() : admin;
    const std::string body = o.body.is_null() ? "" : o.body.dump();
    auto reply = api.Client().Send(o.method, o.target, body, {{"Authorization", "Bearer " + token}});
    EXPECT_EQ(reply.status, o.expected) << o.method << " " << o.target << " " << body << "\n-> " << reply.body;
    // A login of the same user, and a logout, end the login before.
    if (o.path == "/login" || o.path == "/logout") admin = login();
  }

  // The writes acted on the demo rows only.
  EXPECT_EQ(support::Query(db, "SELECT name FROM province WHERE id = '01J0SEED040000000000000001'")[0][0],
            "DKI Jakarta");
  EXPECT_EQ(support::Query(db, "SELECT name FROM province WHERE id = '01J0SEED040000000000000005'")[0][0],
            "Demo Renamed");
  EXPECT_EQ(support::Query(db, "SELECT count(*) FROM province WHERE id = '01J0SEED040000000000000006'")[0][0], "0");
  EXPECT_EQ(support::Query(db, "SELECT count(*) FROM province WHERE id = '01J0SEED040000000000000007'")[0][0], "0")
      << "the documented revert undid the recorded creation";
}

}  // namespace
