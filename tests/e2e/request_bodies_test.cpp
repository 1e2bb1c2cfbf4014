// What a client can make the service hold with request bodies: a guarded
// upload is judged on its head, before its body is read; the bodies held at
// once have a limit; and a body must arrive within a time that grows with
// its size, however it trickles.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <map>
#include <thread>
#include <vector>

#include "tests/support/raw_connection.h"
#include "tests/support/seeded_suite.h"

namespace {

using support::RawConnection;
using namespace std::chrono_literals;

const std::string kBoundary = "----bodies-test-boundary";

std::string Head(const std::string& request_line, const std::string& headers) {
  return request_line + "\r\n" + headers + "\r\n";
}

std::string WithLength(size_t length) { return "Host: a\r\nContent-Length: " + std::to_string(length) + "\r\n"; }

// A login body of exactly `size` bytes (JSON padded with spaces).
std::string LoginBody(size_t size) {
  std::string body = R"({"email":"nobody@example.com","password":"secret123"})";
  body.resize(size, ' ');
  return body;
}

std::string Envelope(const std::string& message) { return R"({"success":false,"message":")" + message + R"("})"; }

std::string BodyOf(const std::string& reply) {
  auto blank = reply.find("\r\n\r\n");
  return blank == std::string::npos ? "" : reply.substr(blank + 4);
}

// Body time-out 2 s, at least 1000 bytes a second after it, and 64 KiB of
// bodies at once.
class RequestBodies : public support::SeededSuite<> {
 protected:
  static void SetUpTestSuite() {
    Start({.settings = [](nlohmann::json& settings) {
      settings["app"]["body_timeout"] = 2;
      settings["app"]["min_body_rate"] = 1000;
      settings["app"]["max_body_bytes_in_flight"] = 65536;
    }});
  }

  static int Port() { return S().Api().Port(); }
};

// 32 MiB announced and 1 KiB sent: a reply before the body's time-out can
// only come without the rest of the body.
TEST_F(RequestBodies, AnUnauthenticatedUploadIsRefusedWithoutItsBody) {
  struct Case {
    std::string name;
    std::string headers;
  };
  for (const Case& c : std::vector<Case>{
           {"no token", ""},
           {"a token without a login record", "Authorization: Bearer not-a-login\r\n"},
           {"no token, waiting for 100 Continue", "Expect: 100-continue\r\n"},
       }) {
    RawConnection connection(Port());
    connection.Send(Head("POST /master-data/cities/import HTTP/1.1",
                         WithLength(32 << 20) + "Content-Type: multipart/form-data; boundary=" + kBoundary + "\r\n" +
                             c.headers) +
                    std::string(1024, 'x'));
    bool closed = false;
    const std::string reply = connection.ReadToClose(&closed);
    EXPECT_TRUE(reply.starts_with("HTTP/1.1 401 ")) << c.name << ": " << reply.substr(0, 300);
    EXPECT_EQ(BodyOf(reply), Envelope("Unauthorized")) << c.name;
    EXPECT_NE(reply.find("Access-Control-Allow-Origin: *"), std::string::npos) << c.name << ": the chain answered";
    EXPECT_EQ(reply.find("100 Continue"), std::string::npos) << c.name;
    EXPECT_TRUE(closed) << c.name;
  }
}

TEST_F(RequestBodies, AnAuthenticatedUploadIsRead) {
  std::string csv = "name\n";
  int rows = 0;
  while (csv.size() < 30000) csv += "Uploaded Province " + std::to_string(++rows) + "\n";
  const std::string body = "--" + kBoundary +
                           "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"p.csv\"\r\n"
                           "Content-Type: text/csv\r\n\r\n" +
                           csv + "\r\n--" + kBoundary + "--\r\n";
  for (const bool expect_continue : {false, true}) {
    std::map<std::string, std::string> headers = {{"Authorization", "Bearer " + S().admin},
                                                  {"Content-Type", "multipart/form-data; boundary=" + kBoundary}};
    if (expect_continue) headers["Expect"] = "100-continue";
    auto reply = S().Api().Client().Send("POST", "/master-data/provinces/import", body, headers);
    EXPECT_EQ(reply.status, 200) << "100 Continue: " << expect_continue << ": " << reply.body;
    EXPECT_EQ(support::Data(reply)["total_rows"], rows) << "every row of the body was read";
  }
}

TEST_F(RequestBodies, BodiesPastTheBytesInFlightAreRefusedUntilTheHeldOnesEnd) {
  const std::string busy = Envelope("too many request bodies in flight, try again later");
  auto expect_refused = [&busy](const std::string& name, const std::string& request) {
    RawConnection connection(Port());
    connection.Send(request);
    bool closed = false;
    const std::string reply = connection.ReadToClose(&closed);
    EXPECT_TRUE(reply.starts_with("HTTP/1.1 503 ")) << name << ": " << reply.substr(0, 300);
    EXPECT_EQ(BodyOf(reply), busy) << name;
    EXPECT_TRUE(closed) << name;
  };

  // 40 000 of the 65 536 bytes are held once the interim reply has come.
  RawConnection holder(Port());
  holder.Send(Head("POST /login HTTP/1.1", WithLength(40000) + "Connection: close\r\nExpect: 100-continue\r\n"));
  ASSERT_TRUE(holder.ReadUntil("\r\n\r\n").starts_with("HTTP/1.1 100 "));
  const std::string held = LoginBody(40000);
  holder.Send(held.substr(0, 1000));

  expect_refused("an announced length past the rest", Head("POST /login HTTP/1.1", WithLength(30000)));
  std::string chunked = Head("POST /login HTTP/1.1", "Host: a\r\nTransfer-Encoding: chunked\r\n");
  for (int i = 0; i < 4; ++i) chunked += "1f40\r\n" + std::string(8000, ' ') + "\r\n";
  expect_refused("a chunked body growing past the rest", chunked + "0\r\n\r\n");

  holder.Send(held.substr(1000));
  EXPECT_TRUE(holder.ReadToClose().starts_with("HTTP/1.1 401 ")) << "the held body was read";

  // Everything has been given back: a body of nearly the whole limit fits.
  RawConnection after(Port());
  after.Send(Head("POST /login HTTP/1.1", WithLength(60000) + "Connection: close\r\n") + LoginBody(60000));
  const std::string reply = after.ReadToClose();
  EXPECT_TRUE(reply.starts_with("HTTP/1.1 401 ")) << reply.substr(0, 300);
  EXPECT_EQ(BodyOf(reply), Envelope("User Not Found"));
}

// A body may take 2 s plus 1 ms a byte in all. Each trickle below keeps well
// within the 2 s stall limit; the honest body of 3000 bytes takes 3 s of its
// 5 s, longer than the stall limit alone.
TEST_F(RequestBodies, ABodyMustArriveWithinTheTimeItsSizeAllows) {
  struct Outcome {
    std::string reply;
    bool closed = false;
  };
  // Sends `head`, then the pieces one after another `pause` apart (until the
  // server ends the connection), while reading what comes back.
  auto send_slowly = [](const std::string& head, std::vector<std::string> pieces, std::chrono::milliseconds pause) {
    Outcome outcome;
    RawConnection connection(Port());
    connection.Send(head);
    std::atomic<bool> ended{false};
    std::thread sender([&] {
      for (const std::string& piece : pieces) {
        std::this_thread::sleep_for(pause);
        if (ended) return;
        try {
          connection.Send(piece);
        } catch (const std::exception&) {
          return;
        }
      }
    });
    outcome.reply = connection.ReadToClose(&outcome.closed);
    ended = true;
    sender.join();
    return outcome;
  };
  auto bytes = [](size_t count, const std::string& each) { return std::vector<std::string>(count, each); };
  auto split = [](const std::string& body, size_t size) {
    std::vector<std::string> pieces;
    for (size_t at = 0; at < body.size(); at += size) pieces.push_back(body.substr(at, size));
    return pieces;
  };

  const std::string login = "POST /login HTTP/1.1";
  auto trickled = std::async(std::launch::async, send_slowly, Head(login, WithLength(3000)), bytes(3000, " "), 500ms);
  auto chunked = std::async(std::launch::async, send_slowly,
                            Head(login, "Host: a\r\nTransfer-Encoding: chunked\r\n"), bytes(3000, "1\r\n \r\n"), 500ms);
  auto honest = std::async(std::launch::async, send_slowly, Head(login, WithLength(3000) + "Connection: close\r\n"),
                           split(LoginBody(3000), 250), 250ms);

  auto expect_closed = [](const char* name, const Outcome& outcome) {
    EXPECT_EQ(outcome.reply, "") << name;
    EXPECT_TRUE(outcome.closed) << name;
  };
  expect_closed("a byte every 0.5 s of 3000 announced", trickled.get());
  expect_closed("a chunk of one byte every 0.5 s", chunked.get());
  const Outcome accepted = honest.get();
  EXPECT_TRUE(accepted.reply.starts_with("HTTP/1.1 401 ")) << accepted.reply.substr(0, 300);
  EXPECT_EQ(BodyOf(accepted.reply), Envelope("User Not Found"));
}

}  // namespace
