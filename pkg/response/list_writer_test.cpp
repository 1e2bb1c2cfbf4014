/*
 * Checks that a success reply written piece by piece has the same bytes as one encoded whole, and
 * how it ends when filling it fails. A case with a sink fills the context through SuccessList or
 * SuccessStream, then calls FinishSink, whose result tells where the reply went: into
 * RecordingSink::sent when true, into c.Res().body() when false. Whole supplies the expected text
 * through Success.
 */
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "pkg/response/response.h"

namespace response {
namespace {

// Records what a streamed reply sends.
struct RecordingSink : router::BodySinkInterface {
  void Begin(router::Response head) override { heads.push_back(head.result_int()); }
  bool Write(std::string piece) override {
    sent += piece;
    // Accepting every piece stands for a client that stays connected, so a cut reply in these
    // tests comes from the failure under test.
    return true;
  }
  void End(bool complete) override { ends.push_back(complete); }
  std::vector<int> heads;
  std::string sent;
  std::vector<bool> ends;
};

json::Value Items(int n) {
  json::Value items = json::Value::array();
  for (int i = 0; i < n; ++i) items.push_back(json::Value{{"id", i}, {"name", "Province " + std::to_string(i)}});
  return items;
}

// Adds the items, then fails with `failure` when it is not empty.
std::function<Status(ListWriter&)> Fill(const json::Value& items, std::string failure = {}) {
  // The items are held by reference, so the caller keeps them in a named variable that outlives
  // the reply; the failure text is copied.
  return [&items, failure](ListWriter& list) -> Status {
    for (const json::Value& item : items) {
      // A refused item ends the fill with success, not an error: the writer behind the list has
      // already noted why it stopped.
      if (!list.Add(item)) return {};
    }
    if (!failure.empty()) return Err(failure);
    return {};
  };
}

std::string Whole(const json::Value& items) {
  // This context has no sink, so the complete text ends up in the response body.
  router::Context c(router::Request(router::http::verb::get, "/", 11), "192.0.2.1");
  Success(c, items);
  return c.Res().body();
}

TEST(ListWriterTest, SmallListsGoOutWholeAndLargeOnesThroughTheSinkWithTheSameBytes) {
  // Zero, one and three items cover the brackets alone, no comma, and commas between items; 5000
  // items of at least 28 bytes each come to more than 140,000 bytes, enough to be streamed.
  for (int n : {0, 1, 3, 5000}) {
    const json::Value items = Items(n);
    RecordingSink sink;
    router::Context c(router::Request(router::http::verb::get, "/", 11), "192.0.2.1");
    c.SetBodySink(&sink);
    SuccessList(c, Fill(items));
    const bool streamed = c.FinishSink();
    EXPECT_EQ(streamed, n == 5000) << n;
    EXPECT_EQ(streamed ? sink.sent : c.Res().body(), Whole(items)) << n;
    // End is called once, with true, for a streamed reply and not at all for one that stayed in
    // the response.
    EXPECT_EQ(sink.ends, streamed ? std::vector<bool>{true} : std::vector<bool>{}) << n;
    EXPECT_EQ(c.StatusCode(), 200);
    EXPECT_TRUE(c.Errors().empty());
  }
}

TEST(ListWriterTest, AFailureBeforeTheFirstByteIsTheUsualReplyAndAfterItCutsTheList) {
  {
    RecordingSink sink;
    router::Context c(router::Request(router::http::verb::get, "/", 11), "192.0.2.1");
    c.SetBodySink(&sink);
    const json::Value items = Items(3);
    SuccessList(c, Fill(items, "connection lost"));
    EXPECT_FALSE(c.FinishSink());
    EXPECT_EQ(c.StatusCode(), 500);
    // The three items were already added when the failure came, yet none of their text remains in
    // the reply.
    EXPECT_EQ(c.Res().body(), R"({"success":false,"message":"connection lost"})");
  }
  {
    RecordingSink sink;
    router::Context c(router::Request(router::http::verb::get, "/", 11), "192.0.2.1");
    c.SetBodySink(&sink);
    const json::Value items = Items(5000);
    SuccessList(c, Fill(items, "connection lost"));
    EXPECT_TRUE(c.FinishSink());
    EXPECT_EQ(sink.ends, std::vector<bool>{false});
    EXPECT_EQ(c.Errors(), std::vector<std::string>{"connection lost"});
    const std::string whole = Whole(items);
    // A cut-off start of the list, never the whole of it.
    EXPECT_LT(sink.sent.size(), whole.size());
    // Together with the prefix check, this rules out an empty reply passing as a cut-off one.
    EXPECT_GT(sink.sent.size(), 0u);
    EXPECT_TRUE(whole.starts_with(sink.sent));
  }
  {
    router::Context c(router::Request(router::http::verb::get, "/", 11), "192.0.2.1");
    json::Value items = Items(2);
    // NaN has no JSON form, so the third item fails to encode after two good ones. Fill still
    // returns success here, so the recorded error comes from the writer itself.
    items.push_back(std::numeric_limits<double>::quiet_NaN());
    SuccessList(c, Fill(items));
    EXPECT_EQ(c.StatusCode(), 200);
    EXPECT_EQ(c.Res().body(), "");
    EXPECT_EQ(c.Errors().size(), 1u);
  }
}

// The data written in pieces is byte for byte what Success gives for the
// whole value, small (one reply) or large (through the sink); a failure
// before the first byte left is the usual 500, after it the reply is cut.
TEST(StreamTest, DataWrittenInPiecesIsTheWholeReplyAndAFailureCutsIt) {
  for (int n : {0, 3, 5000}) {
    const json::Value items = Items(n);
    const std::string text = items.dump();
    // The empty text stands for a fill that succeeds.
    for (const std::string failure : {"", "store gone"}) {
      RecordingSink sink;
      router::Context c(router::Request(router::http::verb::get, "/", 11), "192.0.2.1");
      c.SetBodySink(&sink);
      SuccessStream(c, [&](BodyWriter& body) -> Status {
        // Pieces of 1000 bytes split items at arbitrary places, since BodyWriter takes raw text.
        // The last piece is shorter: substr stops at the end of the text.
        for (size_t at = 0; at < text.size(); at += 1000) {
          if (!body.Write(std::string_view(text).substr(at, 1000))) return {};
        }
        if (!failure.empty()) return Err(failure);
        return {};
      });
      const bool streamed = c.FinishSink();
      EXPECT_EQ(streamed, n == 5000) << n;
      const std::string label = std::to_string(n) + " " + failure;
      if (failure.empty()) {
        EXPECT_EQ(streamed ? sink.sent : c.Res().body(), Whole(items)) << label;
        EXPECT_EQ(sink.ends, streamed ? std::vector<bool>{true} : std::vector<bool>{}) << label;
      } else if (streamed) {
        EXPECT_EQ(sink.ends, std::vector<bool>{false}) << label;
        EXPECT_EQ(c.Errors(), std::vector<std::string>{failure}) << label;
        // The data was written to its end before the failure, so what is lacking is at least the
        // envelope's closing brace.
        EXPECT_TRUE(Whole(items).starts_with(sink.sent)) << label;
      } else {
        EXPECT_EQ(c.StatusCode(), 500) << label;
        EXPECT_EQ(c.Res().body(), R"({"success":false,"message":"store gone"})") << label;
      }
    }
  }
}

}  // namespace
}  // namespace response
