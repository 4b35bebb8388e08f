#include "codec/json.hpp"

#include <boost/json/basic_parser_impl.hpp>
#include <boost/json/value_stack.hpp>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>
#include <set>
#include <vector>

namespace qm {

namespace json = boost::json;

namespace {

// Shortest round-trip form from std::to_chars, with the exponent written as JSON readers write it
// ("1e+21" becomes "1e21", "1e-07" becomes "1e-7").
void append_double(std::string& out, double d) {
  if (!std::isfinite(d)) {
    out += "null";
    return;
  }
  char buffer[64];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, d);
  std::string_view text(buffer, static_cast<std::size_t>(end - buffer));
  std::size_t e = text.find('e');
  if (e == std::string_view::npos) {
    out += text;
    return;
  }
  out += text.substr(0, e + 1);
  std::string_view exponent = text.substr(e + 1);
  if (exponent.front() == '+') exponent.remove_prefix(1);
  else if (exponent.front() == '-') {
    out += '-';
    exponent.remove_prefix(1);
  }
  while (exponent.size() > 1 && exponent.front() == '0') exponent.remove_prefix(1);
  out += exponent;
}

template <class Integer>
void append_integer(std::string& out, Integer i) {
  char buffer[24];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, i);
  out.append(buffer, end);
}

// Builds the value as Boost.JSON's own parser does, with three differences: doubles are converted from their
// text with std::from_chars (Boost 1.81's conversion can be off by one unit in the last place), a top-level
// object that names a member twice can be refused, and the names repeated one level below it can be noted.
class ValueBuilder : public UnboundedJsonHandler {
 public:
  ValueBuilder(bool reject_duplicates, RepeatedMembers* repeated, json::storage_ptr storage)
      : reject_duplicates_(reject_duplicates), repeated_(repeated) {
    stack_.reset(std::move(storage));
  }

  json::value release() { return stack_.release(); }
  const std::optional<std::string>& duplicate() const { return duplicate_; }

  bool on_document_begin(json::error_code&) { return true; }
  bool on_document_end(json::error_code&) { return true; }
  bool on_array_begin(json::error_code&) {
    ++depth_;
    return true;
  }
  bool on_array_end(std::size_t n, json::error_code&) {
    --depth_;
    stack_.push_array(n);
    return true;
  }
  bool on_object_begin(json::error_code&) {
    if (depth_ == 0) top_level_object_ = true;
    if (++depth_ == 2 && notes_repeats()) {
      // A member named twice keeps its last value, so only the last value's repeats count.
      member_keys_.clear();
      repeated_->erase(member_);
    }
    return true;
  }
  bool on_object_end(std::size_t n, json::error_code&) {
    --depth_;
    stack_.push_object(n);
    return true;
  }
  bool on_string_part(json::string_view s, std::size_t, json::error_code&) {
    stack_.push_chars(s);
    return true;
  }
  bool on_string(json::string_view s, std::size_t, json::error_code&) {
    stack_.push_string(s);
    return true;
  }
  bool on_key_part(json::string_view s, std::size_t, json::error_code&) {
    if (checks_keys()) key_.append(s.data(), s.size());
    stack_.push_chars(s);
    return true;
  }
  bool on_key(json::string_view s, std::size_t, json::error_code& ec) {
    if (checks_keys()) {
      key_.append(s.data(), s.size());
      if (depth_ == 1) {
        if (reject_duplicates_ && !top_level_keys_.insert(key_).second) {
          duplicate_ = std::move(key_);
          ec = json::error::syntax;
          return false;
        }
        member_ = key_;
      } else if (!member_keys_.insert(key_).second) {
        (*repeated_)[member_].push_back(key_);
      }
      key_.clear();
    }
    stack_.push_key(s);
    return true;
  }
  bool on_number_part(json::string_view s, json::error_code&) {
    number_.append(s.data(), s.size());
    return true;
  }
  bool on_int64(std::int64_t i, json::string_view, json::error_code&) {
    number_.clear();
    stack_.push_int64(i);
    return true;
  }
  bool on_uint64(std::uint64_t u, json::string_view, json::error_code&) {
    number_.clear();
    stack_.push_uint64(u);
    return true;
  }
  bool on_double(double d, json::string_view s, json::error_code&) {
    number_.append(s.data(), s.size());
    stack_.push_double(json_exact_double(number_, d));
    number_.clear();
    return true;
  }
  bool on_bool(bool b, json::error_code&) {
    stack_.push_bool(b);
    return true;
  }
  bool on_null(json::error_code&) {
    stack_.push_null();
    return true;
  }
  bool on_comment_part(json::string_view, json::error_code&) { return true; }
  bool on_comment(json::string_view, json::error_code&) { return true; }

 private:
  // Keys at depth 1 belong to the top-level object: nothing else opens at that depth. Keys at depth 2 belong to
  // an object that is the value of one of its members, when the top level is an object.
  bool notes_repeats() const { return repeated_ && top_level_object_; }
  bool checks_keys() const {
    return depth_ == 1 ? reject_duplicates_ || notes_repeats() : depth_ == 2 && notes_repeats();
  }

  json::value_stack stack_;
  bool reject_duplicates_;
  RepeatedMembers* repeated_;
  bool top_level_object_ = false;
  std::size_t depth_ = 0;                 // open objects and arrays
  std::set<std::string> top_level_keys_;  // the members of the top-level object seen so far
  std::string member_;                    // the top-level member whose value is being read
  std::set<std::string> member_keys_;     // the names seen so far in that value, when it is an object
  std::string key_;
  std::string number_;
  std::optional<std::string> duplicate_;
};

AppError positioned_error(std::string message, std::string_view text, std::size_t offset) {
  offset = std::min(offset, text.size());
  std::string_view before = text.substr(0, offset);
  std::size_t line = 1 + static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n'));
  std::size_t line_start = before.rfind('\n');
  line_start = line_start == std::string_view::npos ? 0 : line_start + 1;
  // The column of the character where reading stopped; at the end of the text, the last character read.
  std::size_t column = offset - line_start + (offset < text.size() ? 1 : 0);
  return AppError::json(std::move(message), line, column);
}

std::string parse_message(const json::error_code& ec, std::size_t max_depth) {
  if (ec == json::error::too_deep) return "nesting deeper than " + std::to_string(max_depth) + " levels";
  if (ec == json::error::incomplete) return "unexpected end of JSON";
  if (ec == json::error::extra_data) return "trailing characters";
  return ec.message();
}

}  // namespace

double json_exact_double(std::string_view text, double parsed) {
  double exact = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), exact);
  // Out of range (1e400) keeps the parser's own result, an infinity.
  return ec == std::errc() && end == text.data() + text.size() ? exact : parsed;
}

AppError json_parse_error(const boost::system::error_code& ec, std::size_t line, std::size_t column,
                          std::size_t max_depth) {
  return AppError::json(parse_message(ec, max_depth), line, column);
}

void json_append_string(std::string& out, std::string_view text) {
  static constexpr char hex[] = "0123456789abcdef";
  out += '"';
  for (char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          out += "\\u00";
          out += hex[(c >> 4) & 0xF];
          out += hex[c & 0xF];
        } else {
          out += c;
        }
    }
  }
  out += '"';
}

void json_append(std::string& out, const json::value& value) {
  switch (value.kind()) {
    case json::kind::null: out += "null"; break;
    case json::kind::bool_: out += value.get_bool() ? "true" : "false"; break;
    case json::kind::int64: append_integer(out, value.get_int64()); break;
    case json::kind::uint64: append_integer(out, value.get_uint64()); break;
    case json::kind::double_: append_double(out, value.get_double()); break;
    case json::kind::string: json_append_string(out, value.get_string()); break;
    case json::kind::array: {
      out += '[';
      bool first = true;
      for (const json::value& item : value.get_array()) {
        if (!first) out += ',';
        first = false;
        json_append(out, item);
      }
      out += ']';
      break;
    }
    case json::kind::object: {
      out += '{';
      bool first = true;
      for (const json::key_value_pair& member : value.get_object()) {
        if (!first) out += ',';
        first = false;
        json_append_string(out, member.key());
        out += ':';
        json_append(out, member.value());
      }
      out += '}';
      break;
    }
  }
}

std::string json_compact(const json::value& value) {
  std::string out;
  json_append(out, value);
  return out;
}

json::value json_sorted(json::value value) {
  if (json::array* array = value.if_array()) {
    for (json::value& item : *array) item = json_sorted(std::move(item));
    return value;
  }
  json::object* object = value.if_object();
  if (!object) return value;
  std::vector<json::key_value_pair*> members;
  members.reserve(object->size());
  for (json::key_value_pair& member : *object) members.push_back(&member);
  std::sort(members.begin(), members.end(),
            [](const json::key_value_pair* a, const json::key_value_pair* b) { return a->key() < b->key(); });
  json::object sorted(object->storage());
  sorted.reserve(members.size());
  for (json::key_value_pair* member : members) sorted.emplace(member->key(), json_sorted(std::move(member->value())));
  return sorted;
}

Result<json::value> json_parse(std::string_view text, JsonParseOptions options) {
  json::parse_options parse_options;
  parse_options.max_depth = options.max_depth;
  json::basic_parser<ValueBuilder> parser(parse_options, options.reject_duplicate_top_level_members,
                                          options.repeated_in_members, options.storage);
  json::error_code ec;
  std::size_t consumed = parser.write_some(false, text.data(), text.size(), ec);
  if (const auto& duplicate = parser.handler().duplicate()) {
    return positioned_error("duplicate member `" + *duplicate + "`", text, consumed);
  }
  if (!ec && consumed < text.size()) ec = json::error::extra_data;
  if (ec) return positioned_error(parse_message(ec, options.max_depth), text, consumed);
  return parser.handler().release();
}

}  // namespace qm
