#include "internal/middleware/gzip.h"

// Lets zlib take the input as const bytes.
#define ZLIB_CONST
#include <zlib.h>

namespace middleware {

Result<std::string> Gzip(std::string_view data) {
  z_stream stream{};
  // A window of 15 bits plus 16 asks zlib for the gzip wrapper instead of the zlib one.
  constexpr int kGzipWindowBits = 15 + 16;
  constexpr int kMemoryLevel = 8;
  int rc = deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, kGzipWindowBits, kMemoryLevel,
                        Z_DEFAULT_STRATEGY);
  if (rc != Z_OK) return Err("gzip: init: " + std::string(zError(rc)));

  std::string out(deflateBound(&stream, static_cast<uLong>(data.size())), '\0');
  stream.next_in = reinterpret_cast<const Bytef*>(data.data());
  stream.avail_in = static_cast<uInt>(data.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  rc = deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  if (rc != Z_STREAM_END) return Err("gzip: deflate: " + std::string(zError(rc)));
  return out;
}

}  // namespace middleware
