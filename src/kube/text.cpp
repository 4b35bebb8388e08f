/*
 * Text and file helpers that stand alone: base64 both ways, a size-limited file read, UTF-8
 * validation, ASCII lowercasing and trimming, and matching an IP address against a range. They
 * keep no state between calls. Malformed input is reported through the return value: an empty
 * optional, an error text or false.
 */
#include "kube/text.hpp"

#include <boost/asio/ip/address.hpp>
#include <boost/system/error_code.hpp>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#include "error/app_error.hpp"
#include <sys/stat.h>

namespace qm::kube {

namespace {
constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr size_t kMaxSmallFile = 16u << 20;

int base64_value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  // "-" and "_" are the URL-safe spellings of "+" and "/", so either alphabet decodes.
  if (c == '+' || c == '-') return 62;
  if (c == '/' || c == '_') return 63;
  return -1;
}
}  // namespace

// Collects six bits per character and emits a byte as soon as eight are there. "TQ" is 19 and 16,
// twelve bits: the top eight give 77, "M", and the last four are dropped. Missing padding is
// accepted, whitespace is skipped, and data after a "=" is refused.
std::optional<std::string> base64_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size() * 3 / 4);
  unsigned buffer = 0;
  int bits = 0;
  bool padding = false;
  for (char c : text) {
    if (c == ' ' || c == '\n' || c == '\r' || c == '\t') continue;
    if (c == '=') {
      padding = true;
      continue;
    }
    int v = base64_value(c);
    if (v < 0 || padding) return std::nullopt;
    // Old bits shifted out at the top do no harm: at most the low 14 bits are still needed.
    buffer = (buffer << 6) | static_cast<unsigned>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<char>((buffer >> bits) & 0xff));
    }
  }
  if (bits >= 6) return std::nullopt;  // a lone trailing character carries no whole byte
  return out;
}

std::string base64_encode(std::string_view bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    unsigned n = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                 static_cast<unsigned char>(bytes[i + 2]);
    for (int s = 18; s >= 0; s -= 6) out.push_back(kAlphabet[(n >> s) & 63]);
  }
  // One or two bytes may remain; they are padded with zero bits and "=" fills the group to four
  // characters: "M" becomes "TQ==".
  if (i + 1 == bytes.size()) {
    unsigned n = static_cast<unsigned char>(bytes[i]) << 16;
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += "==";
  } else if (i + 2 == bytes.size()) {
    unsigned n = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8);
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += kAlphabet[(n >> 6) & 63];
    out += '=';
  }
  return out;
}

boost::system::result<std::string, std::string> read_small_file(const std::string& path) {
  auto failed = [&](int err) -> boost::system::result<std::string, std::string> {
    return {boost::system::in_place_error, "failed to read '" + path + "': " + os_error_text(err)};
  };
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return failed(errno);
  // Refused by hand, since opening a directory as a stream can succeed on some platforms and fail
  // only on reading.
  if (S_ISDIR(st.st_mode)) return failed(EISDIR);
  // Tested before any content is read, so an oversized file never reaches memory; exactly 16 MiB
  // still passes.
  if (static_cast<size_t>(st.st_size) > kMaxSmallFile) return failed(EFBIG);
  std::ifstream in(path, std::ios::binary);
  if (!in) return failed(errno ? errno : EIO);
  std::ostringstream content;
  // An empty file sets the fail bit on `content`, not on `in`, and so comes back as an empty
  // string.
  content << in.rdbuf();
  if (in.bad()) return failed(EIO);
  return {boost::system::in_place_value, content.str()};
}

// Takes n, the count of continuation bytes, from the lead byte and rebuilds the code point to
// check its range: E2 82 AC gives 0x20AC.
bool valid_utf8(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    auto c = static_cast<unsigned char>(s[i]);
    size_t n;
    uint32_t cp;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c & 0xe0) == 0xc0) {
      n = 1;
      cp = c & 0x1f;
    } else if ((c & 0xf0) == 0xe0) {
      n = 2;
      cp = c & 0x0f;
    } else if ((c & 0xf8) == 0xf0) {
      n = 3;
      cp = c & 0x07;
    } else {
      return false;
    }
    // i + n is the sequence's last byte; a sequence cut off by the end of the text is invalid.
    if (i + n >= s.size()) return false;
    for (size_t k = 1; k <= n; ++k) {
      auto cc = static_cast<unsigned char>(s[i + k]);
      if ((cc & 0xc0) != 0x80) return false;
      cp = (cp << 6) | (cc & 0x3f);
    }
    // Refuses overlong forms (C0 80 would spell 0 in two bytes), values past the Unicode maximum
    // and UTF-16 surrogates.
    if ((n == 1 && cp < 0x80) || (n == 2 && cp < 0x800) || (n == 3 && cp < 0x10000) || cp > 0x10ffff ||
        (cp >= 0xd800 && cp <= 0xdfff))
      return false;
    i += n + 1;
  }
  return true;
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// The result points into the argument's text; nothing is copied.
std::string_view trim(std::string_view t) {
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!t.empty() && space(t.front())) t.remove_prefix(1);
  while (!t.empty() && space(t.back())) t.remove_suffix(1);
  return t;
}

// `pattern` is one address or a network with a prefix length. A host that is not a literal address
// never matches; no name is looked up.
bool ip_in_range(std::string_view host, std::string_view pattern) {
  namespace ip = boost::asio::ip;
  boost::system::error_code ec;
  auto address = ip::make_address(std::string(host), ec);
  if (ec) return false;
  auto slash = pattern.find('/');
  auto network = ip::make_address(std::string(pattern.substr(0, slash)), ec);
  if (ec) return false;
  if (slash == std::string_view::npos) return network == address;
  unsigned prefix = 0;
  auto bits = pattern.substr(slash + 1);
  auto [p, err] = std::from_chars(bits.data(), bits.data() + bits.size(), prefix);
  // The whole rest must be a number: "/", "/8x" and "/-1" match nothing.
  if (err != std::errc() || p != bits.data() + bits.size()) return false;
  // Also keeps x and y equally long, which the bit loop relies on.
  if (address.is_v4() != network.is_v4()) return false;
  std::vector<unsigned char> x, y;
  if (address.is_v4()) {
    auto ab = address.to_v4().to_bytes(), nb = network.to_v4().to_bytes();
    x.assign(ab.begin(), ab.end());
    y.assign(nb.begin(), nb.end());
  } else {
    auto ab = address.to_v6().to_bytes(), nb = network.to_v6().to_bytes();
    x.assign(ab.begin(), ab.end());
    y.assign(nb.begin(), nb.end());
  }
  if (prefix > x.size() * 8) return false;
  for (unsigned bit = 0; bit < prefix; ++bit) {
    unsigned byte = bit / 8, mask = 0x80u >> (bit % 8);
    if ((x[byte] & mask) != (y[byte] & mask)) return false;
  }
  return true;
}

}  // namespace qm::kube
