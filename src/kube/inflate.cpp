#include "kube/inflate.hpp"

#include <zlib.h>

#include <algorithm>
#include <climits>

namespace qm::kube {

namespace {
constexpr int kGzipWindow = 15 + 16;  // the largest window, gzip header and trailer (not zlib's, not raw)

// Coding names are case-insensitive.
bool same_name(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return lower(x) == lower(y);
  });
}
}  // namespace

struct GzipInflater::State {
  z_stream z{};
  bool ready = false;          // zlib's state was made
  std::string input;           // given, not yet inflated
  size_t input_used = 0;       // of `input`
  bool given_any = false;      // a body with no bytes at all is an empty body
  bool at_member_end = false;  // the data so far ends exactly at the end of a gzip member
  std::string failure;         // once broken, every later call fails the same way

  State() { ready = inflateInit2(&z, kGzipWindow) == Z_OK; }
  ~State() {
    if (ready) inflateEnd(&z);
  }
  State(const State&) = delete;
  State& operator=(const State&) = delete;

  size_t left() const { return input.size() - input_used; }
  void drop_used() {
    if (input_used == input.size()) {
      input.clear();
      input_used = 0;
    } else if (input_used * 2 >= input.size()) {
      input.erase(0, input_used);
      input_used = 0;
    }
  }
};

GzipInflater::GzipInflater() : state_(std::make_unique<State>()) {}
GzipInflater::GzipInflater(GzipInflater&&) noexcept = default;
GzipInflater& GzipInflater::operator=(GzipInflater&&) noexcept = default;
GzipInflater::~GzipInflater() = default;

void GzipInflater::give(std::string_view compressed) {
  if (compressed.empty()) return;
  state_->given_any = true;
  state_->input.append(compressed);
}

Result<size_t> GzipInflater::inflate(char* out, size_t room) {
  auto& s = *state_;
  if (!s.ready) return AppError::other("cannot inflate the gzip-compressed body: out of memory");
  if (!s.failure.empty()) return AppError::other(s.failure);
  auto& z = s.z;
  z.next_out = reinterpret_cast<Bytef*>(out);
  z.avail_out = static_cast<uInt>(std::min<size_t>(room, UINT_MAX));
  const uInt offered = z.avail_out;
  while (z.avail_out > 0) {
    if (s.at_member_end) {
      if (s.left() == 0) break;
      // Another gzip member follows the one that ended (a body may be several, one after the other).
      inflateReset(&z);
      s.at_member_end = false;
    }
    z.next_in = reinterpret_cast<Bytef*>(s.input.data() + s.input_used);
    z.avail_in = static_cast<uInt>(std::min<size_t>(s.left(), UINT_MAX));
    const uInt available = z.avail_in;
    const int rc = ::inflate(&z, Z_NO_FLUSH);
    s.input_used += available - z.avail_in;
    if (rc == Z_STREAM_END) {
      s.at_member_end = true;
      continue;
    }
    if (rc == Z_BUF_ERROR) break;  // nothing more can come out before more input arrives
    if (rc != Z_OK) {
      s.failure = rc == Z_MEM_ERROR
                      ? std::string("cannot inflate the gzip-compressed body: out of memory")
                      : "corrupt gzip-compressed body (" + std::string(z.msg ? z.msg : "not gzip data") + ")";
      return AppError::other(s.failure);
    }
    if (z.avail_in == 0) break;  // everything given is taken and inflated as far as it goes
  }
  s.drop_used();
  return static_cast<size_t>(offered - z.avail_out);
}

Result<void> GzipInflater::finish() const {
  const auto& s = *state_;
  if (!s.failure.empty()) return AppError::other(s.failure);
  if (!s.given_any || (s.at_member_end && s.left() == 0)) return {};
  return AppError::other("truncated gzip-compressed body: it ends before the compressed data does");
}

Result<bool> gzip_encoded(std::string_view content_encoding) {
  auto first = content_encoding.find_first_not_of(" \t");
  if (first == std::string_view::npos) return false;
  auto trimmed = content_encoding.substr(first, content_encoding.find_last_not_of(" \t") + 1 - first);
  if (same_name(trimmed, "identity")) return false;
  if (same_name(trimmed, "gzip") || same_name(trimmed, "x-gzip"))
    return true;  // "x-gzip" is the older name of the same coding
  return AppError::other("the answer's Content-Encoding \"" + std::string(trimmed) + "\" cannot be read");
}

}  // namespace qm::kube
