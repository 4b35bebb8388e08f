/*
 * Reads YAML text into JSON values and writes JSON values back as YAML. Reading feeds libyaml
 * events one by one to a reader that keeps a stack of open containers, resolves plain scalars to
 * types, expands aliases by copying and applies merge keys when a mapping closes. Writing walks
 * the value recursively and picks a style for each text. Both sides share the scalar resolution:
 * the writer quotes a text that the reader would take for another type, so a change to those rules
 * affects both.
 */
#include "codec/yaml.hpp"

#include <yaml.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <optional>

#include "codec/json.hpp"

namespace qm {

namespace json = boost::json;

namespace {

constexpr std::string_view tag_prefix = "tag:yaml.org,2002:";

// ---------------------------------------------------------------------------------------------------------
// Scalar resolution (the YAML 1.1 rules kubectl's reader applies to plain scalars)

struct Resolved {
  json::value value;
  bool merge = false;  // the plain "<<" key
};

template <class Integer>
std::optional<Integer> parse_digits(std::string_view digits, int base) {
  // Succeeds only when the digits use up the whole text and fit the type; "12a" and "" give
  // nothing.
  if (digits.empty()) return std::nullopt;
  Integer value{};
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value, base);
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

// Splits an optional base prefix the way Go's ParseInt with base 0 does: 0x, 0o, 0b, or a leading 0 (octal).
std::pair<std::string_view, int> split_base(std::string_view digits) {
  // A lone 0 stays decimal, while 010 is octal 8. The digits are not checked here: 09 becomes "9"
  // in base 8, which the integer parse then refuses.
  if (digits.size() >= 2 && digits[0] == '0') {
    char p = digits[1];
    if (p == 'x' || p == 'X') return {digits.substr(2), 16};
    if (p == 'o' || p == 'O') return {digits.substr(2), 8};
    if (p == 'b' || p == 'B') return {digits.substr(2), 2};
    return {digits.substr(1), 8};
  }
  return {digits, 10};
}

// Reads the magnitude as unsigned and applies the sign last. Values up to the signed limit become
// int64, larger ones up to 18446744073709551615 become uint64.
std::optional<json::value> parse_integer(std::string_view text) {
  bool negative = false;
  std::string_view rest = text;
  if (!rest.empty() && (rest[0] == '+' || rest[0] == '-')) {
    negative = rest[0] == '-';
    rest.remove_prefix(1);
  }
  auto [digits, base] = split_base(rest);
  // from_chars would accept a sign of its own; the sign was taken above.
  if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) return std::nullopt;
  auto magnitude = parse_digits<std::uint64_t>(digits, base);
  if (!magnitude) return std::nullopt;
  constexpr std::uint64_t int64_limit = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  if (negative) {
    // The negative side reaches one further than the positive: a magnitude of 2^63 is allowed, and
    // 0 - 2^63 in unsigned arithmetic casts to the smallest int64.
    if (*magnitude > int64_limit + 1) return std::nullopt;
    return json::value(static_cast<std::int64_t>(0 - *magnitude));
  }
  if (*magnitude <= int64_limit) return json::value(static_cast<std::int64_t>(*magnitude));
  if (text[0] == '+') return std::nullopt;  // an unsigned number takes no sign
  return json::value(*magnitude);
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// [-+]?(\.[0-9]+|[0-9]+(\.[0-9]*)?)([eE][-+]?[0-9]+)?
bool is_yaml_float(std::string_view s) {
  std::size_t i = 0;
  auto digits = [&] {
    std::size_t start = i;
    while (i < s.size() && is_digit(s[i])) ++i;
    return i - start;
  };
  // At least one digit is needed beside the point, and one in an exponent: "1." and ".5" pass, "."
  // and "1e" do not.
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  if (i < s.size() && s[i] == '.') {
    ++i;
    if (digits() == 0) return false;
  } else {
    if (digits() == 0) return false;
    if (i < s.size() && s[i] == '.') {
      ++i;
      digits();
    }
  }
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    if (digits() == 0) return false;
  }
  return i == s.size();
}

std::optional<double> parse_float(std::string_view s) {
  if (!s.empty() && s[0] == '+') s.remove_prefix(1);
  double value = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  // Tested before the range error, since an out-of-range number still reports where its text
  // ended.
  if (end != s.data() + s.size()) return std::nullopt;
  if (ec == std::errc::result_out_of_range) {
    // Too small rounds to zero; too large stays a text, as in kubectl.
    if (s.find("e-") == std::string_view::npos && s.find("E-") == std::string_view::npos) return std::nullopt;
    return s[0] == '-' ? -0.0 : 0.0;
  }
  if (ec != std::errc()) return std::nullopt;
  return value;
}

// YYYY-... : kubectl's reader tries such texts as times; we keep them as texts.
bool looks_like_timestamp(std::string_view s) {
  return s.size() > 4 && is_digit(s[0]) && is_digit(s[1]) && is_digit(s[2]) && is_digit(s[3]) && s[4] == '-';
}

// Fixed words are tried first, then numbers, and whatever fits neither stays text. An empty scalar
// is null, which also lets the later steps read the first character. Words match only in the
// listed spellings: "yes" is true, "yEs" is text.
Resolved resolve_plain(std::string_view text) {
  using Table = std::array<std::string_view, 11>;
  static constexpr Table truths = {"y", "Y", "yes", "Yes", "YES", "true", "True", "TRUE", "on", "On", "ON"};
  static constexpr Table falsities = {"n", "N", "no", "No", "NO", "false", "False", "FALSE", "off", "Off", "OFF"};
  auto in = [&](auto& table) {
    for (std::string_view word : table)
      if (word == text) return true;
    return false;
  };
  if (text.empty() || text == "~" || text == "null" || text == "Null" || text == "NULL") return {nullptr};
  if (in(truths)) return {true};
  if (in(falsities)) return {false};
  if (text == "<<") return {json::value(json::string("<<")), true};
  if (text == ".nan" || text == ".NaN" || text == ".NAN") return {std::numeric_limits<double>::quiet_NaN()};
  for (std::string_view sign : {"", "+", "-"}) {
    for (std::string_view word : {".inf", ".Inf", ".INF"}) {
      if (text.size() == sign.size() + word.size() && text.starts_with(sign) && text.ends_with(word)) {
        double inf = std::numeric_limits<double>::infinity();
        return {sign == "-" ? -inf : inf};
      }
    }
  }
  char first = text[0];
  if (first == '.') {
    if (is_yaml_float(text)) {
      if (auto d = parse_float(text)) return {*d};
    }
  } else if (is_digit(first) || first == '+' || first == '-') {
    if (!looks_like_timestamp(text)) {
      // Underscores may group digits: 1_000 reads as 1000. They are dropped only from this copy,
      // so a text that proves to be no number, such as 1_a, is returned with them.
      std::string plain;
      for (char c : text)
        if (c != '_') plain += c;
      if (auto integer = parse_integer(plain)) return {std::move(*integer)};
      // Integers that failed above come here too: 09 is no octal number but becomes 9.0, and one
      // too large for 64 bits becomes a double. The pattern check keeps -inf a text, which
      // from_chars would accept.
      if (is_yaml_float(plain)) {
        if (auto d = parse_float(plain)) return {*d};
      }
    }
  }
  return {json::value(json::string(text))};
}

// ---------------------------------------------------------------------------------------------------------
// Reader

std::string mark_text(const yaml_mark_t& mark) {
  return " at line " + std::to_string(mark.line + 1) + " column " + std::to_string(mark.column + 1);
}

// The text an aliased scalar becomes as a key ("1" for 1, "true" for yes).
std::optional<std::string> key_text(const json::value& key) {
  switch (key.kind()) {
    case json::kind::string: return std::string(key.get_string());
    case json::kind::null: return "null";
    case json::kind::bool_: return key.get_bool() ? "true" : "false";
    case json::kind::int64: return std::to_string(key.get_int64());
    case json::kind::uint64: return std::to_string(key.get_uint64());
    case json::kind::double_: {
      double d = key.get_double();
      if (std::isnan(d)) return ".nan";
      if (std::isinf(d)) return d > 0 ? ".inf" : "-.inf";
      return json_compact(key);
    }
    default: return std::nullopt;
  }
}

// Builds values from the event stream. Each open container is a Frame on the stack; a finished
// node goes into the frame on top, or becomes the root when the stack is empty. A mapping
// alternates between waiting for a key and waiting for its value, told apart by whether the
// frame's key is set.
class DocumentReader {
 public:
  explicit DocumentReader(YamlLimits limits) : limits_(limits) {}

  // Handles one event; an error text (without position) when the event cannot be taken.
  std::optional<std::string> take(const yaml_event_t& event) {
    switch (event.type) {
      case YAML_DOCUMENT_START_EVENT:
        root_.reset();
        // Anchors are valid within one document; the alias count is not reset and so covers the
        // whole text.
        anchors_.clear();
        return std::nullopt;
      case YAML_DOCUMENT_END_EVENT:
        documents_.push_back(root_ ? std::move(*root_) : json::value(nullptr));
        root_.reset();
        return std::nullopt;
      case YAML_SCALAR_EVENT:
        return scalar(event);
      case YAML_SEQUENCE_START_EVENT:
      case YAML_MAPPING_START_EVENT: {
        if (stack_.size() >= limits_.max_depth) {
          return "nesting deeper than " + std::to_string(limits_.max_depth) + " levels";
        }
        Frame frame;
        frame.mapping = event.type == YAML_MAPPING_START_EVENT;
        const yaml_char_t* anchor = frame.mapping ? event.data.mapping_start.anchor
                                                  : event.data.sequence_start.anchor;
        if (anchor) frame.anchor = reinterpret_cast<const char*>(anchor);
        if (frame.mapping) frame.value = json::object();
        else frame.value = json::array();
        stack_.push_back(std::move(frame));
        return std::nullopt;
      }
      case YAML_SEQUENCE_END_EVENT:
      case YAML_MAPPING_END_EVENT: {
        Frame frame = std::move(stack_.back());
        stack_.pop_back();
        // Merges wait until the mapping ends and all its own members are known, so a "<<" written
        // first cannot override a member that follows.
        if (frame.mapping) apply_merges(frame);
        // Stored only once the container is complete: an alias to it from inside finds no such
        // anchor, or an earlier one of that name, so a value cannot contain itself. The copy has
        // to be taken before the value is moved out below.
        if (!frame.anchor.empty()) anchors_[frame.anchor] = {frame.value, frame.nodes + 1};
        return add(std::move(frame.value), frame.nodes + 1, false);
      }
      case YAML_ALIAS_EVENT: {
        std::string name = reinterpret_cast<const char*>(event.data.alias.anchor);
        auto found = anchors_.find(name);
        if (found == anchors_.end()) return "unknown anchor '" + name + "'";
        // Charged before the copy is made, and with the full expanded size: a list of 9 scalars
        // counts 10 nodes and a list of 9 aliases to it counts 91, so aliases that multiply
        // through nesting soon meet the limit.
        alias_nodes_ += found->second.nodes;
        if (alias_nodes_ > limits_.max_alias_nodes) {
          return "aliases expand to more than " + std::to_string(limits_.max_alias_nodes) + " nodes";
        }
        return add(found->second.value, found->second.nodes, false);
      }
      default:
        return std::nullopt;
    }
  }

  std::vector<json::value> release() { return std::move(documents_); }

 private:
  struct Frame {
    bool mapping = false;
    json::value value;
    std::string anchor;
    std::size_t nodes = 0;                 // nodes below this one
    std::optional<std::string> key;        // a mapping's key waiting for its value
    bool merge_pending = false;            // the waiting key is "<<"
    std::vector<json::value> merges;       // mappings merged into this one, in order
  };
  struct Anchor {
    json::value value;
    std::size_t nodes = 0;
  };

  std::optional<std::string> scalar(const yaml_event_t& event) {
    const auto& s = event.data.scalar;
    std::string_view text(reinterpret_cast<const char*>(s.value), s.length);
    std::string_view tag = s.tag ? reinterpret_cast<const char*>(s.tag) : "";
    Resolved resolved;
    if (tag.empty()) {
      // Quoting decides the type: 5 is a number, "5" in quotes is text.
      if (s.style == YAML_PLAIN_SCALAR_STYLE) resolved = resolve_plain(text);
      else resolved.value = json::string(text);
    } else if (tag.starts_with(tag_prefix) && tag != std::string(tag_prefix) + "str" &&
               tag != std::string(tag_prefix) + "binary" && tag != std::string(tag_prefix) + "timestamp") {
      auto error = resolve_tagged(text, tag.substr(tag_prefix.size()), resolved);
      if (error) return error;
    } else {
      // !!str, !!binary, !!timestamp and tags outside the standard prefix keep the text as it is;
      // binary data is not decoded.
      resolved.value = json::string(text);
    }
    // The anchor holds the resolved value even when the scalar is a key: with &k 0x10 as a key the
    // member is named "0x10", but *k used as a key gives "16".
    if (s.anchor) anchors_[reinterpret_cast<const char*>(s.anchor)] = {resolved.value, 1};
    // A key keeps the text it was written with: the key y stays "y" (kubectl would make it "true").
    if (!stack_.empty() && stack_.back().mapping && !stack_.back().key) {
      stack_.back().nodes += 1;
      stack_.back().key = std::string(text);
      // Only a plain << without a tag merges; a quoted one is an ordinary member.
      stack_.back().merge_pending = resolved.merge;
      return std::nullopt;
    }
    return add(std::move(resolved.value), 1, resolved.merge);
  }

  // An explicit standard tag: the text must read as that type.
  static std::optional<std::string> resolve_tagged(std::string_view text, std::string_view type, Resolved& out) {
    // Resolved as if plain, whatever the quoting, so !!int "5" gives the number 5.
    out = resolve_plain(text);
    out.merge = false;
    const json::value& v = out.value;
    bool fits = (type == "int" && (v.is_int64() || v.is_uint64())) || (type == "float" && v.is_number()) ||
                (type == "bool" && v.is_bool()) || (type == "null" && v.is_null()) ||
                (type != "int" && type != "float" && type != "bool" && type != "null");
    if (!fits) return "cannot read '" + std::string(text) + "' as !!" + std::string(type);
    // An integer under !!float is widened: 5 becomes 5.0.
    if (type == "float" && !v.is_double()) out.value = v.to_number<double>();
    if (type != "int" && type != "float" && type != "bool" && type != "null") out.value = json::string(text);
    return std::nullopt;
  }

  // Puts a finished node where it belongs: the root, the end of a sequence, a mapping's key, or
  // the value of a waiting key. `nodes` is the node's size with everything below it; adding it to
  // the parent makes anchors further up count it too.
  std::optional<std::string> add(json::value value, std::size_t nodes, bool merge_key) {
    if (stack_.empty()) {
      root_ = std::move(value);
      return std::nullopt;
    }
    Frame& top = stack_.back();
    top.nodes += nodes;
    if (!top.mapping) {
      top.value.get_array().push_back(std::move(value));
      return std::nullopt;
    }
    if (!top.key) {
      // Written scalars were taken as keys before this point, so what arrives here is an alias or
      // a container, and a container is refused.
      auto text = key_text(value);
      if (!text) return "a mapping key must be a scalar";
      top.key = std::move(*text);
      top.merge_pending = merge_key;
      return std::nullopt;
    }
    if (top.merge_pending) {
      if (value.is_object()) {
        top.merges.push_back(std::move(value));
      } else if (value.is_array() && std::all_of(value.get_array().begin(), value.get_array().end(),
                                                 [](const json::value& v) { return v.is_object(); })) {
        for (json::value& item : value.get_array()) top.merges.push_back(std::move(item));
      } else {
        return "a merge key (<<) needs a mapping or a sequence of mappings";
      }
    } else {
      // A repeated key replaces the earlier value: a: 1 followed by a: 2 leaves 2.
      top.value.get_object().insert_or_assign(*top.key, std::move(value));
    }
    top.key.reset();
    top.merge_pending = false;
    return std::nullopt;
  }

  // Members set in the mapping itself win over merged ones; earlier merged mappings win over later ones.
  static void apply_merges(Frame& frame) {
    // With an own member a: 9 and the sources {a: 1, b: 2} and {b: 3}, the result is a: 9, b: 2.
    // Members can be moved out because the sources are this frame's own copies.
    json::object& object = frame.value.get_object();
    for (json::value& source : frame.merges) {
      for (json::key_value_pair& member : source.get_object()) {
        if (!object.contains(member.key())) object.emplace(member.key(), std::move(member.value()));
      }
    }
    frame.merges.clear();
  }

  YamlLimits limits_;
  std::vector<Frame> stack_;
  std::optional<json::value> root_;
  std::map<std::string, Anchor> anchors_;
  std::size_t alias_nodes_ = 0;
  std::vector<json::value> documents_;
};

// yaml_parser_delete frees what the parser holds but not the struct itself, hence both steps.
struct ParserDeleter {
  void operator()(yaml_parser_t* parser) const {
    yaml_parser_delete(parser);
    delete parser;
  }
};

// Frees the event on every way out of a loop turn, the error return included; `live` stays false
// until a parse has succeeded and filled the event.
struct EventGuard {
  yaml_event_t event{};
  bool live = false;
  ~EventGuard() {
    if (live) yaml_event_delete(&event);
  }
};

std::string parser_problem(const yaml_parser_t& parser) {
  std::string text = parser.problem ? parser.problem : "unknown problem";
  if (parser.problem_mark.line || parser.problem_mark.column || parser.problem_mark.index) {
    text += mark_text(parser.problem_mark);
  } else if (parser.problem_offset) {
    text += " at byte " + std::to_string(parser.problem_offset);
  }
  if (parser.context) text += std::string(" (") + parser.context + mark_text(parser.context_mark) + ")";
  return text;
}

}  // namespace

Result<std::vector<json::value>> yaml_read_documents(std::string_view text, YamlLimits limits) {
  std::unique_ptr<yaml_parser_t, ParserDeleter> parser(new yaml_parser_t{});
  if (!yaml_parser_initialize(parser.get())) return AppError::yaml("out of memory");
  // The parser keeps a pointer to the text, not a copy, so `text` has to stay valid throughout the
  // loop.
  yaml_parser_set_input_string(parser.get(), reinterpret_cast<const unsigned char*>(text.data()), text.size());

  DocumentReader reader(limits);
  for (;;) {
    EventGuard guard;
    if (!yaml_parser_parse(parser.get(), &guard.event)) return AppError::yaml(parser_problem(*parser));
    guard.live = true;
    // The event's start supplies the position. Documents finished earlier are dropped with the
    // error.
    if (auto problem = reader.take(guard.event)) return AppError::yaml(*problem + mark_text(guard.event.start_mark));
    if (guard.event.type == YAML_STREAM_END_EVENT) break;
  }
  return reader.release();
}

// ---------------------------------------------------------------------------------------------------------
// Writer

namespace {

// Decodes valid UTF-8 into code points; false for invalid text.
bool decode_utf8(std::string_view s, std::vector<char32_t>& out) {
  out.clear();
  for (std::size_t i = 0; i < s.size();) {
    auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char b0 = b(i);
    std::size_t length = b0 < 0x80 ? 1 : b0 >= 0xC2 && b0 <= 0xDF ? 2 : b0 >= 0xE0 && b0 <= 0xEF ? 3
                       : b0 >= 0xF0 && b0 <= 0xF4 ? 4 : 0;
    // A length of 0 marks a byte that cannot lead: a continuation byte, C0, C1, or F5 and above.
    // The size test catches a sequence cut off by the end.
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
  // Each group is one or two digits up to 59: 12:30 matches, 12:75 does not, and 12:300 fails at
  // the end because a digit is left over.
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
  // Asks the reader's own rules first, so "yes", "010" and "1_000" are quoted. Dates, base-60
  // numbers and "=" stay text in this reader but may be typed values to other YAML 1.1 readers.
  Resolved resolved = resolve_plain(s);
  return !resolved.value.is_string() || resolved.merge || looks_like_timestamp(s) || is_sexagesimal(s) || s == "=";
}

// A one-line text that plain style cannot hold as it is: it must be single-quoted.
bool needs_quotes_for_structure(std::string_view s) {
  static constexpr std::string_view indicators = "-?:,[]{}#&*!|>'\"%@`";
  // `s` must not be empty; the caller has dealt with that case. The test is wider than YAML
  // demands: -x could stand plain but is quoted too.
  if (indicators.find(s.front()) != std::string_view::npos) return true;
  if (s.front() == ' ' || s.back() == ' ' || s.back() == ':') return true;
  // Three dots at the start of a line can end a document; --- is caught by the list above.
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
  // Four digits are enough, as no character that needs escaping here lies above U+FFFF.
  if (c <= 0xFF) code('x', 2);
  else code('u', 4);
}

// `code_points` must be the decoding of this very `text`: the byte offset advances by each code
// point's UTF-8 length, so that unescaped characters are copied as slices of `text`.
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
    // A quote is escaped by doubling it: it's becomes 'it''s'.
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
  // The header tells the reader what to do with final breaks: a\nb gives |-, a\nb\n gives |, a\n\n
  // gives |+, and \n alone gives |2+.
  std::size_t trailing_breaks = 0;
  while (trailing_breaks < text.size() && text[text.size() - 1 - trailing_breaks] == '\n') ++trailing_breaks;
  // Clip keeps the final break only after a line with content: a text of nothing but breaks keeps them all.
  if (trailing_breaks == 0) out += '-';
  else if (trailing_breaks > 1 || trailing_breaks == text.size()) out += '+';
  out += '\n';
  // One final break is cut off because the loop ends each line with one itself; otherwise a\n
  // would gain an empty line.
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

// Appends YAML to `out`. Containers with content take lines of their own through node_lines and
// member_line, which call each other for nested values; other values start on the current line.
class YamlWriter {
 public:
  // Only the first problem is kept. Writing goes on after it, so this has to be checked before
  // `out` is used.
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
    // Empty containers are left to the scalar path and come out as {} or [].
    return (v.is_object() && !v.get_object().empty()) || (v.is_array() && !v.get_array().empty());
  }

  // Writes a non-empty mapping or sequence whose first line continues the current line when `inline_first`.
  void node_lines(const json::value& value, std::size_t indent, bool inline_first) {
    // With [{"a": 1, "b": 2}] the dash is already on the line, so a follows it directly, and b is
    // indented by 2 to line up beneath.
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
    // No literal block for a key: one with line breaks is double-quoted and so stays on one line.
    text(key, indent + 2, false);
    // Known only after writing, as escapes lengthen the key. The count is in bytes and the
    // threshold of 1000 leaves room below the limit.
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
      // A sequence normally starts in the column of its key: {"a": [1]} becomes "a:" and, on the
      // next line, "- 1" without indentation.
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
        // JSON has no form for these values, so they are written as the YAML words that
        // resolve_plain knows.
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
    // Must come first, as the checks and the double-quoted style below use the decoded code
    // points.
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
    // The styles are tried in order. As a value, a\nb becomes a literal block, but as a key it is
    // double-quoted; yes becomes "yes", a: b becomes 'a: b', and web-0 stays plain. Special
    // characters rule out the literal block, which has no escapes.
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
  // An error discards everything written so far.
  if (writer.error) return AppError::yaml(*writer.error);
  return std::move(writer.out);
}

}  // namespace qm
