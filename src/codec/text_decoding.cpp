/*
 * Turns the raw bytes of a file into UTF-8, choosing the encoding by the byte-order mark. UTF-8
 * input is only checked, sequence by sequence, and returned unchanged apart from its mark; UTF-16
 * is rebuilt code point by code point. Malformed input fails the whole text: nothing is replaced
 * or skipped.
 */
#include "codec/text_decoding.hpp"

#include <cstdint>
#include <optional>

namespace qm {
namespace {

// Length of the well-formed UTF-8 sequence at the start of `bytes`, or of its maximal invalid subpart (at least
// one byte) with `valid` false. Follows the table of well-formed byte sequences of the Unicode standard.
struct Sequence {
  size_t length;
  bool valid;
};

// `bytes` must not be empty, as the lead byte is read unchecked.
Sequence next_sequence(std::string_view bytes) noexcept {
  auto byte = [&](size_t i) { return static_cast<unsigned char>(bytes[i]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80) return {1, true};
  size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;  // range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    // The narrower ranges shut out overlong forms after E0 and F0, surrogates after ED, and code
    // points above U+10FFFF after F4.
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    // A continuation byte (80 to BF), C0, C1, or F5 and above can never lead a sequence.
    return {1, false};
  }
  for (size_t i = 1; i < length; ++i) {
    if (i >= bytes.size()) return {i, false};
    const unsigned char b = byte(i);
    const bool ok = i == 1 ? (b >= low && b <= high) : (b >= 0x80 && b <= 0xBF);
    // The bytes before this one form the invalid subpart: for E2 82 41 the length is 2.
    if (!ok) return {i, false};
  }
  return {length, true};
}

// Spreads the bits over the bytes in groups of six from the low end: U+20AC becomes E2 82 AC.
void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// UTF-16 code units to UTF-8; nothing for an odd number of bytes or an unpaired surrogate.
std::optional<std::string> utf16_to_utf8(std::string_view bytes, bool little_endian) {
  if (bytes.size() % 2 != 0) return std::nullopt;
  auto unit = [&](size_t i) -> char16_t {
    const auto first = static_cast<unsigned char>(bytes[2 * i]);
    const auto second = static_cast<unsigned char>(bytes[2 * i + 1]);
    return static_cast<char16_t>(little_endian ? (second << 8 | first) : (first << 8 | second));
  };
  const size_t units = bytes.size() / 2;
  std::string out;
  // A two-byte unit grows to three bytes at most and a four-byte pair stays at four, so half as
  // much again is enough.
  out.reserve(bytes.size() + bytes.size() / 2);
  for (size_t i = 0; i < units; ++i) {
    const char16_t u = unit(i);
    if (u >= 0xDC00 && u <= 0xDFFF) return std::nullopt;
    if (u >= 0xD800 && u <= 0xDBFF) {
      if (i + 1 == units) return std::nullopt;
      const char16_t trail = unit(++i);
      if (trail < 0xDC00 || trail > 0xDFFF) return std::nullopt;
      // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600.
      append_utf8(out, 0x10000 + ((char32_t(u) - 0xD800) << 10) + (char32_t(trail) - 0xDC00));
    } else {
      append_utf8(out, u);
    }
  }
  return out;
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) noexcept {
  while (!bytes.empty()) {
    const Sequence s = next_sequence(bytes);
    if (!s.valid) return false;
    bytes.remove_prefix(s.length);
  }
  return true;
}

boost::system::result<std::string, DecodingFailure> decode_kubeconfig_text(std::string bytes) {
  const std::string_view view = bytes;
  if (view.starts_with("\xFF\xFE") || view.starts_with("\xFE\xFF")) {
    const bool little_endian = view[0] == '\xFF';
    auto text = utf16_to_utf8(view.substr(2), little_endian);
    if (!text) return DecodingFailure{little_endian ? "Invalid UTF-16 LE" : "Invalid UTF-16 BE"};
    return std::move(*text);
  }
  if (view.starts_with("\xEF\xBB\xBF")) {
    if (!is_valid_utf8(view.substr(3))) return DecodingFailure{"Invalid UTF-8 BOM"};
    // Only after the check: `view` points into `bytes`, and erasing shifts what it refers to.
    bytes.erase(0, 3);
    return bytes;
  }
  if (!is_valid_utf8(view)) return DecodingFailure{"Invalid UTF-8"};
  return bytes;
}

}  // namespace qm
