#include "codec/yaml.hpp"

#include <cmath>
#include <optional>
#include <vector>

#include "codec/json.hpp"
#include "codec/yaml_scalars.hpp"

namespace qm {

namespace json = boost::json;

namespace {

// Decodes valid UTF-8 into code points; false for invalid text.
bool decode_utf8(std::string_view s, std::vector<char32_t>& out) {
  out.clear();
  for (std::size_t i = 0; i < s.size();) {
    auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char b0 = b(i);
    std::size_t length = b0 < 0x80                  ? 1
                         : b0 >= 0xC2 && b0 <= 0xDF ? 2
                         : b0 >= 0xE0 && b0 <= 0xEF ? 3
                         : b0 >= 0xF0 && b0 <= 0xF4 ? 4
                                                    : 0;
    if (length == 0 || i + length > s.size()) return false;
    char32_t c = length == 1 ? b0 : length == 2 ? (b0 & 0x1F) : length == 3 ? (b0 & 0x0F) : (b0 & 0x07);
    for (std::size_t k = 1; k < length; ++k) {
      if ((b(i + k) & 0xC0) != 0x80) return false;
      c = (c << 6) | (b(i + k) & 0x3F);
    }
    bool overlong = (length == 3 && c < 0x800) || (length == 4 && c < 0x10000);
    if (overlong || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
    out.push_back(c);
    i += length;
  }
  return true;
}

// Characters a YAML text can only hold escaped: controls (the tab too, as libyaml writes it), DEL, C1
// controls, the byte-order mark, the Unicode line and paragraph separators, and the non-characters.
bool is_special(char32_t c) {
  return (c < 0x20 && c != '\n') || (c >= 0x7F && c <= 0x9F) || c == 0xFEFF || c == 0x2028 || c == 0x2029 ||
         c == 0xFFFE || c == 0xFFFF;
}

bool is_sexagesimal(std::string_view s) {
  // [-+]?[0-9][0-9_]*(:[0-5]?[0-9])+(\.[0-9_]*)?  : YAML 1.1 base-60 numbers such as 12:30
  std::size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  if (i >= s.size() || !is_digit(s[i])) return false;
  while (i < s.size() && (is_digit(s[i]) || s[i] == '_')) ++i;
  int groups = 0;
  while (i < s.size() && s[i] == ':') {
    ++i;
    std::size_t start = i;
    while (i < s.size() && is_digit(s[i]) && i - start < 2) ++i;
    if (i == start || (i - start == 2 && s[start] > '5')) return false;
    ++groups;
  }
  if (groups == 0) return false;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && (is_digit(s[i]) || s[i] == '_')) ++i;
  }
  return i == s.size();
}

// A text that a reader would take for something else: it must be double-quoted.
bool reads_as_other_type(std::string_view s) {
  Resolved resolved = resolve_plain(s);
  return !resolved.value.is_string() || resolved.merge || looks_like_timestamp(s) || is_sexagesimal(s) || s == "=";
}

// A one-line text that plain style cannot hold as it is: it must be single-quoted.
bool needs_quotes_for_structure(std::string_view s) {
  static constexpr std::string_view indicators = "-?:,[]{}#&*!|>'\"%@`";
  if (indicators.find(s.front()) != std::string_view::npos) return true;
  if (s.front() == ' ' || s.back() == ' ' || s.back() == ':') return true;
  if (s.starts_with("...")) return true;
  return s.find(": ") != std::string_view::npos || s.find(" #") != std::string_view::npos;
}

void append_escaped(std::string& out, char32_t c) {
  static constexpr char hex[] = "0123456789ABCDEF";
  auto code = [&](char kind, int digits) {
    out += '\\';
    out += kind;
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out += hex[(c >> shift) & 0xF];
  };
  switch (c) {
    case 0: out += "\\0"; return;
    case 0x07: out += "\\a"; return;
    case 0x08: out += "\\b"; return;
    case 0x09: out += "\\t"; return;
    case 0x0A: out += "\\n"; return;
    case 0x0B: out += "\\v"; return;
    case 0x0C: out += "\\f"; return;
    case 0x0D: out += "\\r"; return;
    case 0x1B: out += "\\e"; return;
    case 0x85: out += "\\N"; return;
    case 0x2028: out += "\\L"; return;
    case 0x2029: out += "\\P"; return;
    default: break;
  }
  if (c <= 0xFF) code('x', 2);
  else code('u', 4);
}

void append_double_quoted(std::string& out, std::string_view text, const std::vector<char32_t>& code_points) {
  out += '"';
  std::size_t i = 0;
  for (char32_t c : code_points) {
    std::size_t length = c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
    if (c == '"') out += "\\\"";
    else if (c == '\\') out += "\\\\";
    else if (is_special(c) || c == '\n') append_escaped(out, c);
    else out.append(text.substr(i, length));
    i += length;
  }
  out += '"';
}

void append_single_quoted(std::string& out, std::string_view text) {
  out += '\'';
  for (char c : text) {
    if (c == '\'') out += '\'';
    out += c;
  }
  out += '\'';
}

// A literal block can hold a text without escapes unless a line ends in a space (editors and readers
// drop those) or the text ends in one.
bool fits_literal_block(std::string_view text) {
  return text.find(" \n") == std::string_view::npos && text.back() != ' ';
}

// `content_indent` is where the block's lines start.
void append_literal_block(std::string& out, std::string_view text, std::size_t content_indent) {
  out += '|';
  if (text.front() == ' ' || text.front() == '\n') out += '2';  // the indentation cannot be guessed from line 1
  std::size_t trailing_breaks = 0;
  while (trailing_breaks < text.size() && text[text.size() - 1 - trailing_breaks] == '\n') ++trailing_breaks;
  // Clip keeps the final break only after a line with content: a text of nothing but breaks keeps them all.
  if (trailing_breaks == 0) out += '-';
  else if (trailing_breaks > 1 || trailing_breaks == text.size()) out += '+';
  out += '\n';
  std::string_view body = text.substr(0, text.size() - (trailing_breaks ? 1 : 0));
  for (;;) {
    std::size_t cut = body.find('\n');
    std::string_view line = body.substr(0, cut);
    if (!line.empty()) {
      out.append(content_indent, ' ');
      out += line;
    }
    out += '\n';
    if (cut == std::string_view::npos) break;
    body.remove_prefix(cut + 1);
  }
}

class YamlWriter {
 public:
  std::optional<std::string> error;
  std::string out;

  void document(const json::value& value) {
    if (is_block(value)) {
      node_lines(value, 0, false);
    } else {
      scalar(value, 2, true);
      end_line();
    }
  }

 private:
  // A literal block ends its own last line.
  void end_line() {
    if (out.back() != '\n') out += '\n';
  }

  static bool is_block(const json::value& v) {
    return (v.is_object() && !v.get_object().empty()) || (v.is_array() && !v.get_array().empty());
  }

  // Writes a non-empty mapping or sequence whose first line continues the current line when `inline_first`.
  void node_lines(const json::value& value, std::size_t indent, bool inline_first) {
    bool first = true;
    if (value.is_object()) {
      for (const json::key_value_pair& member : value.get_object()) {
        if (!(first && inline_first)) out.append(indent, ' ');
        first = false;
        member_line(member.key(), member.value(), indent);
      }
    } else {
      for (const json::value& item : value.get_array()) {
        if (!(first && inline_first)) out.append(indent, ' ');
        first = false;
        out += "- ";
        if (is_block(item)) {
          node_lines(item, indent + 2, true);
        } else {
          scalar(item, indent + 2, true);
          end_line();
        }
      }
    }
  }

  void member_line(std::string_view key, const json::value& value, std::size_t indent) {
    // Implicit keys are limited to 1024 characters as written (quotes and escapes count); longer ones take the
    // explicit "? key" form.
    const std::size_t key_start = out.size();
    text(key, indent + 2, false);
    const bool explicit_key = out.size() - key_start > 1000;
    if (explicit_key) {
      out.insert(key_start, "? ");
      out += '\n';
      out.append(indent, ' ');
    }
    out += ':';
    if (value.is_object() && !value.get_object().empty()) {
      out += '\n';
      node_lines(value, indent + 2, false);
    } else if (value.is_array() && !value.get_array().empty()) {
      out += '\n';
      node_lines(value, explicit_key ? indent + 2 : indent, false);
    } else {
      out += ' ';
      scalar(value, indent + 2, true);
      end_line();
    }
  }

  void scalar(const json::value& value, std::size_t block_indent, bool block_allowed) {
    switch (value.kind()) {
      case json::kind::null: out += "null"; break;
      case json::kind::bool_: out += value.get_bool() ? "true" : "false"; break;
      case json::kind::int64:
      case json::kind::uint64: json_append(out, value); break;
      case json::kind::double_: {
        double d = value.get_double();
        if (std::isnan(d)) out += ".nan";
        else if (std::isinf(d)) out += d > 0 ? ".inf" : "-.inf";
        else json_append(out, value);
        break;
      }
      case json::kind::string: text(value.get_string(), block_indent, block_allowed); break;
      case json::kind::object: out += "{}"; break;
      case json::kind::array: out += "[]"; break;
    }
  }

  void text(std::string_view s, std::size_t block_indent, bool block_allowed) {
    if (!decode_utf8(s, code_points_)) {
      if (!error) error = "text is not valid UTF-8";
      out += "\"\"";
      return;
    }
    if (s.empty()) {
      out += "\"\"";
      return;
    }
    bool special = std::any_of(code_points_.begin(), code_points_.end(), is_special);
    bool multi_line = s.find('\n') != std::string_view::npos;
    if (!special && multi_line && block_allowed && fits_literal_block(s)) {
      append_literal_block(out, s, block_indent);
    } else if (special || multi_line || reads_as_other_type(s)) {
      append_double_quoted(out, s, code_points_);
    } else if (needs_quotes_for_structure(s)) {
      append_single_quoted(out, s);
    } else {
      out += s;
    }
  }

  std::vector<char32_t> code_points_;
};

}  // namespace

Result<std::string> yaml_write(const json::value& value) {
  YamlWriter writer;
  writer.document(value);
  if (writer.error) return AppError::yaml(*writer.error);
  return std::move(writer.out);
}

}  // namespace qm
