// Import benchmark driver: one measurement per run, so that the peak resident
// memory it prints is that measurement's alone.
//
//   import_bench CONNINFO REDIS_HOST REDIS_PORT REDIS_PASSWORD CASE
//
// Cases: sync-postal (9 999 postal-code rows within the request), job-province
// (100 000 province rows as a background job), raw-postal and raw-province
// (the same per-row statements sent with libpq directly: parent lookups,
// duplicate count, insert, 500 rows per transaction), copy-postal and
// copy-province (COPY of the same rows). The target table is emptied first.
// Prints: rows, seconds, rows/s, peak RSS MiB, RSS MiB before the import
// (with the file in memory), file MiB.
#include <libpq-fe.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "internal/database/database.h"
#include "internal/importers/postal_code/postal_code.h"
#include "internal/importers/province/province.h"
#include "pkg/helpers/helpers.h"
#include "pkg/importer/importer.h"
#include "pkg/redis/client.h"
#include "pkg/sql/pool.h"
#include "tests/support/fixed_stores.h"

namespace {

// Written into SQL text between bare quotes and into CSV lines unquoted, so it must stay free of
// quotes and commas.
constexpr const char* kAdmin = "01J0SEED030000000000000001";
constexpr int kPostalRows = 9999;
constexpr int kProvinceRows = 100000;
// Shared by PostalRows, which cycles through the names, and EnsureParents, which creates them.
// Parents already in the database are not extended, so after raising this, remove the old ones
// first.
constexpr int kSubdistricts = 100;

// Reads the kernel's high-water mark for this process, which never falls during a normal run;
// hence one case per process. It returns 0 when the file or the line is absent.
double PeakRssMiB() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    // The number starts after the six characters of the label; atof skips the blanks and stops at
    // the unit. The kernel gives kB, so a line with 204800 yields 200.0.
    if (line.rfind("VmHWM:", 0) == 0) return std::atof(line.c_str() + 6) / 1024.0;
  }
  return 0;
}

// Owns one libpq connection for its lifetime and turns failed statements into exceptions, which
// main reports. Each statement outside an explicit BEGIN commits by itself.
struct Conn {
  explicit Conn(const std::string& conninfo) : pg(PQconnectdb(conninfo.c_str())) {
    if (PQstatus(pg) != CONNECTION_OK) throw std::runtime_error(PQerrorMessage(pg));
  }
  ~Conn() { PQfinish(pg); }
  // The caller owns the returned result and must PQclear it; Exec and One do that themselves. COPY
  // statuses count as failures here, which is why Copy calls PQexec directly.
  PGresult* Run(const std::string& statement) {
    PGresult* r = PQexec(pg, statement.c_str());
    const auto st = PQresultStatus(r);
    if (st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK) {
      // The message belongs to the result, so it is copied before PQclear frees it.
      std::string why = PQresultErrorMessage(r);
      PQclear(r);
      throw std::runtime_error(why);
    }
    return r;
  }
  void Exec(const std::string& statement) { PQclear(Run(statement)); }
  // Gives the first column of the first row as text. No row and SQL NULL both come back as an
  // empty string.
  std::string One(const std::string& statement) {
    PGresult* r = Run(statement);
    std::string v = PQntuples(r) > 0 ? PQgetvalue(r, 0, 0) : "";
    PQclear(r);
    return v;
  }
  // The returned text already includes its surrounding quotes, so callers concatenate it as it is.
  // libpq allocated the buffer, so PQfreemem must release it after the copy.
  std::string Lit(const std::string& text) {
    char* q = PQescapeLiteral(pg, text.data(), text.size());
    std::string out(q);
    PQfreemem(q);
    return out;
  }
  PGconn* pg;
};

std::string Upper(std::string s) {
  // toupper is undefined for negative values, which a plain char above 127 can be, hence the cast
  // to unsigned char first.
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

struct PostalRow {
  std::string code, subdistrict;
};

// Codes are unique while subdistricts repeat every 100 rows: row 250 is code 10250 in "Kelurahan
// 50". All three postal cases use these rows, so their results compare.
std::vector<PostalRow> PostalRows() {
  std::vector<PostalRow> rows;
  for (int i = 0; i < kPostalRows; ++i) {
    rows.push_back({std::to_string(10000 + i), "Kelurahan " + std::to_string(i % kSubdistricts)});
  }
  return rows;
}

std::string PostalFile() {
  std::string out = "postal_code,subdistrict_name,district_name,city_name,province_name\n";
  // Fields are joined without CSV quoting, which holds as long as no name contains a comma, a
  // quote or a line break.
  for (const auto& r : PostalRows()) out += r.code + "," + r.subdistrict + ",Kecamatan Bench,Kota Bench,Provinsi Bench\n";
  return out;
}

std::string ProvinceName(int i) { return "Bench Province " + std::to_string(i); }

std::string ProvinceFile() {
  std::string out = "name\n";
  for (int i = 0; i < kProvinceRows; ++i) out += ProvinceName(i) + "\n";
  return out;
}

// The parents of the postal codes: one province, city and district, and the
// subdistricts, made once.
void EnsureParents(Conn& c) {
  // The province stands for the whole set: when it exists, the city, district and subdistricts are
  // taken to exist too.
  if (c.One("SELECT count(*) FROM province WHERE name = 'Provinsi Bench'") != "0") return;
  // The order matters: each insert selects its parent's ids from the row made just before it, and
  // a missing parent would insert nothing without an error.
  c.Exec("INSERT INTO province (name) VALUES ('Provinsi Bench')");
  c.Exec("INSERT INTO city (name, province_id) SELECT 'Kota Bench', id FROM province WHERE name = 'Provinsi Bench'");
  c.Exec("INSERT INTO district (name, province_id, city_id) SELECT 'Kecamatan Bench', province_id, id FROM city "
         "WHERE name = 'Kota Bench'");
  // generate_series includes both ends, so 0 to 99 gives the 100 names that PostalRows refers to.
  c.Exec("INSERT INTO subdistrict (name, province_id, city_id, district_id) SELECT 'Kelurahan ' || g, province_id, "
         "city_id, id FROM district, generate_series(0, " + std::to_string(kSubdistricts - 1) +
         ") g WHERE name = 'Kecamatan Bench'");
}

// The statements the row handlers send, issued with libpq directly.
void RawPostal(const std::string& conninfo) {
  // Inserts run in a transaction on their own connection, so the lookups and counts on the other
  // two see only committed batches. Rows of the open batch are invisible to the duplicate count;
  // the generated codes do not repeat.
  Conn lookups(conninfo), counts(conninfo), writes(conninfo);
  // Asked of the server once and reused as a quoted literal, so all rows carry the same timestamp
  // and the query is not part of the per-row cost.
  const std::string now = "'" + lookups.One("SELECT localtimestamp") + "'";
  int in_batch = 0;
  for (const auto& r : PostalRows()) {
    // The four lookups form a chain, each narrowed by the id found before it. The first three give
    // the same answer for every row and are still repeated, because that per-row cost is what is
    // measured.
    const std::string p = lookups.One("SELECT id FROM province WHERE UPPER(name) = " + lookups.Lit("PROVINSI BENCH") +
                                      " ORDER BY id LIMIT 1");
    const std::string c = lookups.One("SELECT id FROM city WHERE UPPER(name) = " + lookups.Lit("KOTA BENCH") +
                                      " AND province_id = " + lookups.Lit(p) + " ORDER BY id LIMIT 1");
    const std::string d = lookups.One("SELECT id FROM district WHERE UPPER(name) = " + lookups.Lit("KECAMATAN BENCH") +
                                      " AND city_id = " + lookups.Lit(c) + " ORDER BY id LIMIT 1");
    const std::string s = lookups.One("SELECT id FROM subdistrict WHERE UPPER(name) = " +
                                      lookups.Lit(Upper(r.subdistrict)) + " AND district_id = " + lookups.Lit(d) +
                                      " ORDER BY id LIMIT 1");
    const std::string dup = counts.One(
        "SELECT count(*) FROM postal_code JOIN subdistrict ON postal_code.subdistrict_id = subdistrict.id JOIN "
        "district ON postal_code.district_id = district.id JOIN city ON postal_code.city_id = city.id JOIN province ON "
        "postal_code.province_id = province.id WHERE UPPER(postal_code.postal_code) = " + counts.Lit(r.code) +
        " AND UPPER(subdistrict.name) = " + counts.Lit(Upper(r.subdistrict)) + " AND UPPER(district.name) = " +
        counts.Lit("KECAMATAN BENCH") + " AND UPPER(city.name) = " + counts.Lit("KOTA BENCH") +
        " AND UPPER(province.name) = " + counts.Lit("PROVINSI BENCH"));
    // Skipping comes before BEGIN, so a skipped row neither opens a transaction nor counts towards
    // the batch.
    if (dup != "0") continue;
    if (in_batch == 0) writes.Exec("BEGIN");
    writes.Exec("INSERT INTO postal_code (postal_code, province_id, city_id, district_id, subdistrict_id, created_by, "
                "created_on, updated_by, updated_on) VALUES (" + writes.Lit(r.code) + ", " + writes.Lit(p) + ", " +
                writes.Lit(c) + ", " + writes.Lit(d) + ", " + writes.Lit(s) + ", '" + kAdmin + "', " + now + ", '" +
                kAdmin + "', " + now + ") RETURNING id");
    if (++in_batch == 500) {
      writes.Exec("COMMIT");
      in_batch = 0;
    }
  }
  // Commits the last partial batch: 9999 rows make 19 commits of 500 in the loop and leave 499 for
  // this one. Without it they would be rolled back when the connection closes.
  if (in_batch > 0) writes.Exec("COMMIT");
}

// Same pattern as RawPostal without parent lookups: one count and one insert per row. With nothing
// skipped, 100000 rows fill exactly 200 batches and the final commit has nothing to do.
void RawProvince(const std::string& conninfo) {
  Conn counts(conninfo), writes(conninfo);
  const std::string now = "'" + counts.One("SELECT localtimestamp") + "'";
  int in_batch = 0;
  for (int i = 0; i < kProvinceRows; ++i) {
    const std::string name = ProvinceName(i);
    if (counts.One("SELECT count(*) FROM province WHERE UPPER(name) = " + counts.Lit(Upper(name))) != "0") continue;
    if (in_batch == 0) writes.Exec("BEGIN");
    writes.Exec("INSERT INTO province (name, created_by, created_on, updated_by, updated_on) VALUES (" +
                writes.Lit(name) + ", '" + kAdmin + "', " + now + ", '" + kAdmin + "', " + now + ") RETURNING id");
    if (++in_batch == 500) {
      writes.Exec("COMMIT");
      in_batch = 0;
    }
  }
  if (in_batch > 0) writes.Exec("COMMIT");
}

// Sends the data in one piece and returns once the server has accepted it. The length must fit an
// int; the largest data here, the provinces, is about 5 MB.
void Copy(Conn& c, const std::string& statement, const std::string& data) {
  PGresult* r = PQexec(c.pg, statement.c_str());
  if (PQresultStatus(r) != PGRES_COPY_IN) throw std::runtime_error(PQresultErrorMessage(r));
  PQclear(r);
  // A null message to PQputCopyEnd ends the copy normally; a text there would make the server fail
  // it.
  if (PQputCopyData(c.pg, data.data(), static_cast<int>(data.size())) != 1 || PQputCopyEnd(c.pg, nullptr) != 1) {
    throw std::runtime_error(PQerrorMessage(c.pg));
  }
  // Bad rows and constraint errors surface only in this result, after the data has been sent, so a
  // successful send alone does not prove the import.
  r = PQgetResult(c.pg);
  if (PQresultStatus(r) != PGRES_COMMAND_OK) throw std::runtime_error(PQresultErrorMessage(r));
  PQclear(r);
}

void CopyPostal(Conn& c) {
  // The three ids arrive already joined by commas, in the order of the COPY column list; changing
  // one order means changing the other.
  const std::string ids = c.One("SELECT province_id || ',' || city_id || ',' || id FROM district WHERE name = 'Kecamatan Bench'");
  std::map<std::string, std::string> subdistricts;
  // Fetches all subdistrict ids in one query, so building the data needs no statement per row.
  PGresult* found = c.Run("SELECT name, id FROM subdistrict WHERE name LIKE 'Kelurahan %'");
  for (int i = 0; i < PQntuples(found); ++i) subdistricts[PQgetvalue(found, i, 0)] = PQgetvalue(found, i, 1);
  PQclear(found);
  std::string data;
  // PostgreSQL's date and time types read the input "now" as the start of the transaction, so one
  // COPY stamps all its rows alike.
  for (const auto& r : PostalRows()) data += r.code + "," + ids + "," + subdistricts[r.subdistrict] + "," + kAdmin + ",now\n";
  Copy(c, "COPY postal_code (postal_code, province_id, city_id, district_id, subdistrict_id, created_by, created_on) "
          "FROM STDIN WITH (FORMAT csv)",
       data);
}

void CopyProvince(Conn& c) {
  std::string data;
  for (int i = 0; i < kProvinceRows; ++i) data += ProvinceName(i) + "," + kAdmin + ",now\n";
  Copy(c, "COPY province (name, created_by, created_on) FROM STDIN WITH (FORMAT csv)", data);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6) {
    std::fprintf(stderr, "usage: %s CONNINFO REDIS_HOST REDIS_PORT REDIS_PASSWORD CASE\n", argv[0]);
    return 2;
  }
  const std::string conninfo = argv[1];
  const std::string mode = argv[5];
  const bool postal = mode.find("postal") != std::string::npos;
  try {
    Conn setup(conninfo);
    EnsureParents(setup);
    // The province case deletes only the generated names; "Provinsi Bench" does not match the
    // pattern and survives, along with the rows that refer to it.
    setup.Exec(postal ? "DELETE FROM postal_code" : "DELETE FROM province WHERE name LIKE 'Bench Province %'");
    // Clears the dead rows of the delete and refreshes planner statistics before timing. VACUUM
    // cannot run inside a transaction block, so it needs a call of its own.
    setup.Exec("VACUUM ANALYZE");

    size_t file_size = 0;
    int rows = postal ? kPostalRows : kProvinceRows;
    double baseline = 0;
    // This start stands for the raw and copy cases, whose time therefore includes generating the
    // rows and, for raw, connecting. The importer cases reset it once their setup is done.
    auto begin = std::chrono::steady_clock::now();
    if (mode == "sync-postal" || mode == "job-province") {
      auto pool = sql::Pool::Open(conninfo);
      if (!pool) throw std::runtime_error(pool.message());
      redis::Options options;
      options.host = argv[2];
      options.port = std::atoi(argv[3]);
      options.password = argv[4];
      auto client = redis::Open(options);
      if (!client) throw std::runtime_error(client.message());
      auto helper = helpers::NewHelper(nullptr, support::FixedDatabases::Everywhere(*pool), nullptr, nullptr);
      domain::User admin;
      admin.id = kAdmin;
      domain::UsersRole role;
      role.role_key = "SPM";
      admin.users_role_relation = role;
      std::shared_ptr<importer::ImportHandler> handler;
      if (postal) {
        handler = importers::NewPostalCodeImportHandler(admin, helper);
      } else {
        handler = importers::NewProvinceImportHandler(admin);
      }
      // The engine keeps a pointer to this runner and lambdas that refer to the pool and client,
      // so all three are declared before it and destroyed after it.
      importer::JobRunner jobs(1);
      auto engine = importer::NewImporter(importer::Stores{[&](const std::string&) { return *pool; },
                                                           [&](const std::string&) { return *client; }, {}, &jobs},
                                          handler, importer::JobScope{});
      auto held = std::make_shared<const std::string>(postal ? PostalFile() : ProvinceFile());
      file_size = held->size();
      // Taken with the file already built, so the difference from the final peak is what the
      // import added.
      baseline = PeakRssMiB();
      begin = std::chrono::steady_clock::now();
      auto result = engine->Process(importer::Upload{held, *held}, kAdmin, "bench.csv");
      // Drops this function's own reference, so that it does not keep the file in memory while a
      // background job runs. The size was saved above for that reason.
      held.reset();
      if (!result) throw std::runtime_error(result.message());
      if (result->IsAsync) {
        // Polls the job record only: the status reply would also decode the
        // whole stored log, which is the poller's memory, not the job's.
        auto jobs = jobqueue::NewJobQueue(*client);
        while (true) {
          auto job = jobs->GetJob(context::Context(), result->JobID);
          if (job && job->Status == "completed") {
            rows = static_cast<int>(job->Imported);
            break;
          }
          // The polling interval can add up to about 20 ms to the measured time of a job.
          std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
      } else {
        rows = static_cast<int>(result->Imported);
      }
    } else if (mode == "raw-postal") {
      RawPostal(conninfo);
    } else if (mode == "raw-province") {
      RawProvince(conninfo);
    } else if (mode == "copy-postal") {
      CopyPostal(setup);
    } else if (mode == "copy-province") {
      CopyProvince(setup);
    } else {
      throw std::runtime_error("unknown case " + mode);
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    const double peak = PeakRssMiB();
    // The raw and copy cases never build the file. It is made here only for its size, after the
    // peak was read, so it does not count in the memory figure.
    if (file_size == 0) file_size = (postal ? PostalFile() : ProvinceFile()).size();
    std::printf("%d %.3f %.0f %.1f %.1f %.2f\n", rows, seconds, rows / seconds, peak, baseline,
                static_cast<double>(file_size) / 1048576.0);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "import_bench %s: %s\n", mode.c_str(), e.what());
    return 1;
  }
  return 0;
}
