#pragma once
// A gzip-compressed response body (Content-Encoding: gzip), inflated piece by piece. Each call writes at most the
// room it is given, so a small body that inflates to gigabytes never sits in memory whole: the readers count what
// comes out against their own caps, on the inflated bytes, and stop at them.
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "error/result.hpp"

namespace qm::kube {

class GzipInflater {
 public:
  GzipInflater();
  GzipInflater(GzipInflater&&) noexcept;
  GzipInflater& operator=(GzipInflater&&) noexcept;
  ~GzipInflater();

  // Hands over the next compressed bytes (copied: the caller's buffer may be reused at once).
  void give(std::string_view compressed);
  // Inflates what was given into `out`, at most `room` bytes; 0 once everything given so far is inflated. A body
  // that is not gzip, or whose data or check sum is broken, fails with a text that says so.
  Result<size_t> inflate(char* out, size_t room);
  // Called at the end of the body: fails when the compressed data stopped before its end. A body with no bytes at
  // all is an empty body.
  Result<void> finish() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// Whether the answer's Content-Encoding asks for inflating: "gzip" does, none or "identity" does not, and any other
// (which we never ask for) cannot be read.
Result<bool> gzip_encoded(std::string_view content_encoding);

}  // namespace qm::kube
