/*
 * Builds the JSON envelope and sends it either whole or in pieces. Whole replies go through
 * EncodeEnvelope and WriteEncoded, which turns an encoding failure into an empty body. The two
 * SuccessStream functions split a sample envelope into head and tail, send the head, let the
 * caller add the data, then send the tail. Their writers remember a refused piece, so callers may
 * stop early without reporting it. What a failure becomes depends on c.BodySent(): a fresh failure
 * reply before it, an incomplete end after it.
 */
#include "pkg/response/response.h"

#include <utility>

namespace response {
namespace {

void WriteEncoded(router::Context& c, int status, Result<std::string> body) {
  if (!body) {
    c.AddError(body.message());
    // The status stays as given, even 200; the recorded error is what tells this reply from a good
    // one.
    c.Data(status, kContentType, {});
    return;
  }
  c.Data(status, kContentType, std::move(body).value());
}

using DataWriter = std::function<Status(std::string&)>;

// A reply that failed before its first byte left: 503 when a store cannot
// be reached now, 500 otherwise.
int FailureStatus(const ::Error& error) { return error.kind == ErrorKind::kUnavailable ? 503 : 500; }

// The envelope's text, with the data appended by `write_data` (none when it is empty).
Result<std::string> EncodeEnvelope(bool success, std::string_view message, const DataWriter& write_data) {
  std::string body = success ? R"({"success":true)" : R"({"success":false)";
  if (!message.empty()) {
    body += R"(,"message":)";
    json::AppendQuoted(body, message);
  }
  if (write_data) {
    body += R"(,"data":)";
    // On failure the partly written body is dropped and the error alone is returned.
    if (Status written = write_data(body); !written) return written.error();
  }
  body += '}';
  return body;
}

}  // namespace

void Success(router::Context& c, json::Value data) {
  Reply(c, 200, APIResponse{.success = true, .message = {}, .data = std::move(data)});
}

void Created(router::Context& c, json::Value data) {
  Reply(c, 201, APIResponse{.success = true, .message = {}, .data = std::move(data)});
}

void Error(router::Context& c, int code, std::string_view message) {
  if (code == 503) c.SetHeader("Retry-After", kRetryAfterSeconds);
  Reply(c, code, APIResponse{.success = false, .message = std::string(message), .data = std::nullopt});
}

bool StreamWriter::Text(std::string_view text) {
  if (gone_ || encoding_failure_) return false;
  // Once a piece is refused, gone_ stays set and later calls return before reaching AppendBody.
  gone_ = !c_.AppendBody(text);
  return !gone_;
}

template <class V>
bool StreamWriter::Encode(const V& value) {
  if (gone_ || encoding_failure_) return false;
  // The value is encoded into a buffer of its own first, so a value that fails halfway leaves no
  // fragment in the reply. Reusing piece_ spares an allocation per item.
  piece_.clear();
  if (auto encoded = json::AppendEncoded(piece_, value); !encoded) {
    encoding_failure_ = encoded.message();
    return false;
  }
  return Text(piece_);
}

bool StreamWriter::Encoded(const json::Value& value) { return Encode(value); }

bool StreamWriter::Encoded(const json::Map& value) { return Encode(value); }

void SuccessStream(router::Context& c, const std::function<Status(StreamWriter&)>& write_data) {
  // The envelope around a data value of one byte: the data goes in its place.
  static const std::string frame = EncodeEnvelope(true, {}, [](std::string& out) {
                                      out += '0';
                                      return Status{};
                                    }).value();
  // The frame is {"success":true,"data":0}, so the zero is at index 23: the head is the 23 bytes
  // before it and the tail is the closing brace. Both views point into the static string, which
  // outlives the call.
  const size_t data_at = frame.rfind('0');
  const std::string_view head = std::string_view(frame).substr(0, data_at);
  const std::string_view tail = std::string_view(frame).substr(data_at + 1);

  c.BeginBody(200, kContentType);
  StreamWriter out(c);
  // When the head is refused, write_data is not run and the status stays a success; Text(tail)
  // then returns false and the reply ends incomplete.
  Status written = out.Text(head) ? write_data(out) : Status{};
  // This must precede the check of written: a callback that stops on a false Add or Encoded
  // usually returns success, and the encoding failure would otherwise go unrecorded.
  if (out.encoding_failure_) written = Err(*out.encoding_failure_);
  if (!written) {
    // Once bytes have left, the status can't change any more, so the failure is recorded and the
    // body is ended as incomplete.
    if (c.BodySent()) {
      c.AddError(written.message());
      return c.EndBody(false);
    }
    if (out.encoding_failure_) return WriteEncoded(c, 200, written.error());
    return Error(c, FailureStatus(written.error()), written.message());
  }
  c.EndBody(out.Text(tail));
}

bool ListWriter::Add(const json::Value& item) {
  // The first item finds a count of 0 and gets no comma, the second finds 1 and does: a, then ,b.
  if (count_++ > 0 && !out_.Text(",")) return false;
  return out_.Encoded(item);
}

void SuccessList(router::Context& c, const std::function<Status(ListWriter&)>& fill) {
  SuccessStream(c, [&fill](StreamWriter& out) -> Status {
    ListWriter list(out);
    if (!out.Text("[")) return {};
    Status filled = fill(list);
    if (!filled) return filled;
    // The result can be ignored: if the bracket is refused, the writer refuses the tail too, or
    // SuccessStream finds the encoding failure.
    out.Text("]");
    return {};
  });
}

bool BodyWriter::Write(std::string_view piece) {
  if (!gone_) gone_ = !c_.AppendBody(piece);
  return !gone_;
}

void SuccessStream(router::Context& c, const std::function<Status(BodyWriter&)>& fill) {
  // The envelope of null data ends in "null}": the data goes in its place.
  static const std::string frame = EncodeEnvelope(true, {}, [](std::string& out) {
                                      out += "null";
                                      return Status{};
                                    }).value();
  // The frame is 28 bytes long; leaving out the 5 of null} gives a head of 23, and the tail is the
  // last byte, the brace.
  const std::string_view head = std::string_view(frame).substr(0, frame.size() - 5);
  const std::string_view tail = std::string_view(frame).substr(frame.size() - 1);

  c.BeginBody(200, kContentType);
  BodyWriter body(c);
  // A refused head skips fill and leads to EndBody(false) below, with no error recorded.
  Status filled = body.Write(head) ? fill(body) : Status{};
  if (!filled) {
    if (c.BodySent()) {
      c.AddError(filled.message());
      return c.EndBody(false);
    }
    return Error(c, FailureStatus(filled.error()), filled.message());
  }
  c.EndBody(!body.Gone() && body.Write(tail));
}

void SuccessWith(router::Context& c, const DataWriter& write_data) {
  WriteEncoded(c, 200, EncodeEnvelope(true, {}, write_data));
}

void Reply(router::Context& c, int status, const APIResponse& envelope) {
  DataWriter write_data;
  // Without data the writer stays empty and EncodeEnvelope leaves the member out, whereas a null
  // value is still written as "data":null. The captured reference is used only before Reply
  // returns.
  if (envelope.data) write_data = [&envelope](std::string& out) { return json::AppendEncoded(out, *envelope.data); };
  WriteEncoded(c, status, EncodeEnvelope(envelope.success, envelope.message, write_data));
}

void JSON(router::Context& c, int status, const json::Value& value) { WriteEncoded(c, status, json::Encode(value)); }

void JSON(router::Context& c, int status, const json::Map& value) { WriteEncoded(c, status, json::Encode(value)); }

}  // namespace response
