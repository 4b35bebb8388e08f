/*
 * Checks the byte-level rules for accepting text: which sequences are well-formed UTF-8, and how a
 * kubeconfig file's leading bytes select its decoding. Decoded text comes out as UTF-8 without the
 * mark, or decoding fails with an error that names the encoding tried.
 */
#include "codec/text_decoding.hpp"

#include <gtest/gtest.h>

#include <string>

namespace qm {
namespace {

using namespace std::string_literals;

TEST(Utf8, ValidityFollowsTheWellFormedTable) {
  const struct {
    const char* description;
    std::string bytes;
    bool valid;
  } cases[] = {
      {"ascii", "clusters: []", true},
      {"two, three and four byte forms", "\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", true},
      {"empty", "", true},
      {"lone continuation byte", "a\x80", false},
      {"overlong two-byte form of '/'", "\xC0\xAF", false},
      {"overlong three-byte form", "\xE0\x80\xAF", false},
      {"encoded surrogate U+D800", "\xED\xA0\x80", false},
      {"above U+10FFFF", "\xF4\x90\x80\x80", false},
      {"truncated at the end", "ok \xE2\x82", false},
      {"Latin-1 byte", "caf\xE9", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.description);
    EXPECT_EQ(is_valid_utf8(c.bytes), c.valid);
  }
}

TEST(KubeconfigDecoding, ChoosesTheEncodingByItsLeadingBytes) {
  const struct {
    const char* description;
    // Rows with zero bytes need the `s` suffix, as a plain literal would end at the first one. In
    // the UTF-16 LE row the bytes 3D D8 00 DE are the units D83D and DE00, a surrogate pair for
    // U+1F600, which is F0 9F 98 80 in UTF-8.
    std::string bytes;
    std::string text;   // when decoding succeeds
    const char* error;  // when it fails
  } cases[] = {
      {"plain UTF-8", "kind: Config\n", "kind: Config\n", nullptr},
      {"UTF-8 mark dropped", "\xEF\xBB\xBFkind: Config", "kind: Config", nullptr},
      {"UTF-16 LE with a non-BMP character", "\xFF\xFEk\0:\0 \0\x3D\xD8\x00\xDE"s, "k: \xF0\x9F\x98\x80", nullptr},
      {"UTF-16 BE", "\xFE\xFF\0k\0:\0\xE9"s, "k:\xC3\xA9", nullptr},
      {"UTF-16 LE lone surrogate", "\xFF\xFE\x00\xD8k\0"s, "", "Invalid UTF-16 LE"},
      {"UTF-16 BE lone trailing surrogate", "\xFE\xFF\xDC\x00"s, "", "Invalid UTF-16 BE"},
      {"UTF-16 LE odd length", "\xFF\xFEk\0x"s, "", "Invalid UTF-16 LE"},
      {"UTF-8 mark then Latin-1",
       "\xEF\xBB\xBF"
       "caf\xE9",
       "", "Invalid UTF-8 BOM"},
      {"no mark, not UTF-8", "caf\xE9", "", "Invalid UTF-8"},
      {"empty file", "", "", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.description);
    auto decoded = decode_kubeconfig_text(c.bytes);
    if (c.error) {
      ASSERT_FALSE(decoded.has_value());
      // The text shows which decoding was chosen: the same bytes `caf\xE9` fail as "Invalid UTF-8
      // BOM" after a mark and as "Invalid UTF-8" without one.
      EXPECT_EQ(decoded.error().text, c.error);
    } else {
      ASSERT_TRUE(decoded.has_value());
      EXPECT_EQ(*decoded, c.text);
    }
  }
}

}  // namespace
}  // namespace qm
