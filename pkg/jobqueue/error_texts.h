#pragma once
// The texts of a stored "||" join read in pieces: each text is handed on as
// soon as the separator after it (or the end) has been read, so that only
// one unfinished text is held. The texts are those splitErrors gives for the
// whole join.
#include <functional>
#include <string>
#include <string_view>

namespace jobqueue {

class ErrorTexts {
 public:
  using Each = std::function<void(std::string_view text)>;
  // The texts that the next piece completes.
  void Feed(std::string_view piece, const Each& each);
  // The last text, once the whole join has been fed.
  void Finish(const Each& each);

 private:
  std::string rest_;  // the unfinished text
};

}  // namespace jobqueue
