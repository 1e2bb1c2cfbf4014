#pragma once
// The entries of a stored job log (a JSON array of entry objects) read in
// pieces: each entry is decoded as soon as its closing brace has been read,
// so that only one unfinished entry is held. The array ends at its closing
// bracket; what the log holds after it (entries a job added since) is not
// read. A text that is not such an array, or an entry that does not decode as
// DecodeLogs decodes it, breaks the reading.
#include <functional>
#include <string>
#include <string_view>

#include "pkg/importer/import_log.h"

namespace importer {

class LogEntries {
 public:
  enum class State { kReading, kEnded, kBroken };
  using Each = std::function<void(ImportLog&& entry)>;

  // Hands on the entries that the next piece completes; the state after it.
  // Once ended or broken, further pieces are not read.
  State Feed(std::string_view piece, const Each& each);
  State state() const { return state_; }

 private:
  enum class Expect { kOpen, kFirst, kEntry, kNext, kInEntry };
  // Decodes the entry gathered in entry_.
  void decodeEntry(const Each& each);

  State state_ = State::kReading;
  Expect expect_ = Expect::kOpen;
  std::string entry_;
  int depth_ = 0;
  bool in_string_ = false;
  bool escaped_ = false;
};

}  // namespace importer
