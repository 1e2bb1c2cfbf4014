/*
 * Feeds hand-written form bodies to the multipart parser and checks what it returns. Most bodies
 * are joined from FilePart pieces with the boundary XyZ, which must agree with the one in kType.
 * FormBoundary is tested alone, FormFile through a content type, a body and a field name, and
 * Reader by walking a body part by part. Results are tested for success first, then read.
 */
#include "pkg/multipart/multipart.h"

#include <gtest/gtest.h>

#include <string>

namespace multipart {
namespace {

const std::string kType = "multipart/form-data; boundary=XyZ";

// Opens with its own delimiter line and ends with the line break that precedes the next delimiter,
// so parts can be joined directly. The caller adds the closing "--XyZ--".
std::string FilePart(const std::string& name, const std::string& filename, const std::string& data,
                     const std::string& nl = "\r\n") {
  return "--XyZ" + nl + "Content-Disposition: form-data; name=\"" + name + "\"; filename=\"" + filename + "\"" + nl +
         "Content-Type: text/csv" + nl + nl + data + nl;
}

TEST(FormBoundary, ReadsTheParameter) {
  EXPECT_EQ(FormBoundary("multipart/form-data; boundary=XyZ").value(), "XyZ");
  // Type and parameter names match in any case, and quotes let the value hold a space and a colon.
  EXPECT_EQ(FormBoundary("Multipart/Form-Data;boundary=\"a b:c\"").value(), "a b:c");
  EXPECT_EQ(FormBoundary("multipart/form-data; charset=utf-8; BOUNDARY=q").value(), "q");
  for (const char* bad : {"", "application/json", "multipart/form-data", "multipart/form-data; boundary=",
                          "multipart/mixed; boundary=x", "multipart/form-data; boundary=\"open"}) {
    EXPECT_FALSE(FormBoundary(bad)) << bad;
  }
  // A multipart boundary has at most 70 characters, so 71 is the shortest length to refuse.
  EXPECT_FALSE(FormBoundary("multipart/form-data; boundary=" + std::string(71, 'a')));
}

TEST(FormFile, FindsTheFirstFileOfThatName) {
  const std::string body = "preamble\r\n" +
                           std::string("--XyZ\r\nContent-Disposition: form-data; name=\"note\"\r\n\r\nhello\r\n") +
                           FilePart("other", "o.csv", "x") + FilePart("file", "dir/first.csv", "name\r\nA\r\n") +
                           FilePart("file", "second.csv", "B") + "--XyZ--\r\nepilogue";
  auto part = FormFile(kType, body, "file");
  ASSERT_TRUE(part) << part.message();
  EXPECT_EQ(part->filename, "first.csv");
  EXPECT_EQ(part->content_type, "text/csv");
  // Only the line break before the delimiter is cut off; the one that ends the data itself stays.
  EXPECT_EQ(part->data, "name\r\nA\r\n");
  EXPECT_GE(part->data.data(), body.data()) << "the data is a view into the body";
  EXPECT_LT(part->data.data(), body.data() + body.size());
}

TEST(FormFile, DataMayHoldBoundaryLookalikes) {
  // A longer word, a single dash after the boundary and a cut-off boundary at the very end must
  // all stay data.
  const std::string data = "a\r\n--XyZa\r\n--XyZ-x\r\n\r\n--Xy";
  const std::string body = FilePart("file", "f.csv", data) + "--XyZ--";
  auto part = FormFile(kType, body, "file");
  ASSERT_TRUE(part) << part.message();
  EXPECT_EQ(part->data, data);
}

TEST(FormFile, EmptyFileAndBareLineFeeds) {
  auto empty = FormFile(kType, FilePart("file", "e.csv", "") + "--XyZ--\r\n", "file");
  ASSERT_TRUE(empty) << empty.message();
  EXPECT_EQ(empty->data, "");
  auto lf = FormFile(kType, FilePart("file", "l.csv", "a\nb", "\n") + "--XyZ--\n", "file");
  ASSERT_TRUE(lf) << lf.message();
  EXPECT_EQ(lf->data, "a\nb");
}

// The escaped quote and the semicolon must not end the file name. The header name is in lower
// case, name is unquoted and comes last, and there is no Content-Type.
TEST(FormFile, QuotedFileNameWithEscapes) {
  const std::string body =
      "--XyZ\r\ncontent-disposition: form-data; filename=\"a\\\"b;c.csv\"; name=file\r\n\r\nx\r\n--XyZ--";
  auto part = FormFile(kType, body, "file");
  ASSERT_TRUE(part) << part.message();
  EXPECT_EQ(part->filename, "a\"b;c.csv");
  EXPECT_EQ(part->data, "x");
}

TEST(FormFile, RefusesWhatIsNoReadableFileField) {
  // The cut at 80 bytes falls inside the Content-Type line, because the two lines before it take
  // 70.
  const struct {
    const char* name;
    std::string type;
    std::string body;
  } cases[] = {
      {"not multipart", "application/json", "{}"},
      {"empty body", kType, ""},
      {"no such field", kType, FilePart("upload", "a.csv", "x") + "--XyZ--"},
      {"value without file name", kType,
       "--XyZ\r\nContent-Disposition: form-data; name=\"file\"\r\n\r\nx\r\n--XyZ--"},
      {"empty file name", kType, FilePart("file", "", "x") + "--XyZ--"},
      {"truncated data", kType, FilePart("file", "a.csv", "x").substr(0, 80)},
      {"no closing delimiter", kType, "--XyZ\r\nContent-Disposition: form-data; name=\"file\"; filename=\"a.csv\"\r\n\r\nabc"},
      {"header without colon", kType, "--XyZ\r\nbroken\r\n\r\nx\r\n--XyZ--"},
      {"only the close", kType, "--XyZ--\r\n"},
      {"huge header", kType, "--XyZ\r\nX-Pad: " + std::string(20000, 'a') + "\r\n\r\nx\r\n--XyZ--"},
  };
  for (const auto& c : cases) EXPECT_FALSE(FormFile(c.type, c.body, "file")) << c.name;
}

TEST(Reader, WalksEveryPart) {
  const std::string body = FilePart("a", "1.csv", "one") + FilePart("b", "2.csv", "two") + "--XyZ--";
  Reader reader(body, "XyZ");
  std::vector<std::string> seen;
  while (true) {
    auto part = reader.Next();
    ASSERT_TRUE(part) << part.message();
    // An empty optional inside a successful result marks the end of the body, whereas a malformed
    // part would be an error.
    if (!*part) break;
    seen.push_back((*part)->name + "=" + std::string((*part)->data));
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"a=one", "b=two"}));
}

}  // namespace
}  // namespace multipart
