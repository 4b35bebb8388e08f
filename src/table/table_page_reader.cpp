#include "table/table_page_reader.hpp"

#include <boost/json/basic_parser_impl.hpp>
#include <boost/json/value_stack.hpp>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "codec/json.hpp"
#include "kube/errors.hpp"

namespace qm::table {

namespace json = boost::json;

namespace {

// What becomes of a value, decided by where it stands. The roles other than keep and skip are the containers on
// the way to what a row reads; a value in such a place that is not the container expected reads as null, since
// every reader of the answer treats a missing member and a member of the wrong type alike.
enum class Role : std::uint8_t {
  skip,           // let go
  keep,           // kept whole
  answer,         // the top-level value
  list_metadata,  // the answer's "metadata": kept whole, its continue token noted
  rows,           // the answer's "rows"
  row,            // an element of "rows"
  row_object,     // a row's "object"
  row_metadata,   // the object's "metadata": the members a row reads
};

// A text the reader notes on its way: the answer's kind and the list's continue token.
enum class Note : std::uint8_t { none, kind, continue_token };

struct Member {
  Role role = Role::skip;
  Note note = Note::none;
};

Member member_of(Role parent, std::string_view key) {
  switch (parent) {
    case Role::answer:
      if (key == "kind") return {Role::keep, Note::kind};
      if (key == "metadata") return {Role::list_metadata, Note::none};
      if (key == "columnDefinitions") return {Role::keep, Note::none};
      if (key == "rows") return {Role::rows, Note::none};
      break;
    case Role::list_metadata: return {Role::keep, key == "continue" ? Note::continue_token : Note::none};
    case Role::row:
      if (key == "cells") return {Role::keep, Note::none};
      if (key == "object") return {Role::row_object, Note::none};
      break;
    case Role::row_object:
      if (key == "metadata") return {Role::row_metadata, Note::none};
      break;
    case Role::row_metadata:
      if (key == "name" || key == "namespace" || key == "uid" || key == "creationTimestamp" ||
          key == "deletionTimestamp") {
        return {Role::keep, Note::none};
      }
      break;
    case Role::keep: return {Role::keep, Note::none};
    case Role::skip:
    case Role::rows: break;
  }
  return {};
}

// Whether a value of `role` that is not an object is kept as it is (else it is null).
bool keeps_any_value(Role role) {
  return role == Role::keep || role == Role::list_metadata || role == Role::row_metadata;
}

class Handler : public UnboundedJsonHandler {
 public:
  explicit Handler(json::storage_ptr storage) { stack_.reset(std::move(storage)); }

  json::value release() { return stack_.release(); }
  std::optional<std::optional<std::string>> early_continue() const {
    if (!list_metadata_done_ || kind_ != "Table") return std::nullopt;
    return continue_token_;
  }

  bool on_document_begin(json::error_code&) { return true; }
  bool on_document_end(json::error_code&) { return true; }

  bool on_object_begin(json::error_code&) { return open(true); }
  bool on_object_end(std::size_t n, json::error_code&) { return close(n); }
  bool on_array_begin(json::error_code&) { return open(false); }
  bool on_array_end(std::size_t n, json::error_code&) { return close(n); }

  bool on_key_part(json::string_view s, std::size_t, json::error_code&) {
    if (top().role == Role::keep) {
      stack_.push_chars(s);
    } else if (top().role != Role::skip) {
      key_.append(s.data(), s.size());
    }
    return true;
  }
  bool on_key(json::string_view s, std::size_t, json::error_code&) {
    const Role parent = top().role;
    if (parent == Role::keep) {
      stack_.push_key(s);
      next_ = {Role::keep, Note::none};
    } else if (parent != Role::skip) {
      key_.append(s.data(), s.size());
      next_ = member_of(parent, key_);
      if (next_.role != Role::skip) stack_.push_key(key_);
      key_.clear();
    }
    return true;
  }

  bool on_string_part(json::string_view s, std::size_t, json::error_code&) {
    if (keeps_any_value(next_.role)) stack_.push_chars(s);
    if (next_.note != Note::none) noted_.append(s.data(), s.size());
    return true;
  }
  bool on_string(json::string_view s, std::size_t, json::error_code&) {
    std::optional<std::string> text;
    if (next_.note != Note::none) {
      text = std::move(noted_.append(s.data(), s.size()));
      noted_.clear();
    }
    return scalar(std::move(text), [&] { stack_.push_string(s); });
  }
  bool on_number_part(json::string_view s, json::error_code&) {
    if (keeps_any_value(next_.role)) number_.append(s.data(), s.size());
    return true;
  }
  bool on_int64(std::int64_t i, json::string_view, json::error_code&) {
    number_.clear();
    return scalar(std::nullopt, [&] { stack_.push_int64(i); });
  }
  bool on_uint64(std::uint64_t u, json::string_view, json::error_code&) {
    number_.clear();
    return scalar(std::nullopt, [&] { stack_.push_uint64(u); });
  }
  bool on_double(double d, json::string_view s, json::error_code&) {
    if (keeps_any_value(next_.role)) {
      number_.append(s.data(), s.size());
      d = json_exact_double(number_, d);
    }
    number_.clear();
    return scalar(std::nullopt, [&] { stack_.push_double(d); });
  }
  bool on_bool(bool b, json::error_code&) {
    return scalar(std::nullopt, [&] { stack_.push_bool(b); });
  }
  bool on_null(json::error_code&) {
    return scalar(std::nullopt, [&] { stack_.push_null(); });
  }
  bool on_comment_part(json::string_view, json::error_code&) { return true; }
  bool on_comment(json::string_view, json::error_code&) { return true; }

 private:
  struct Open {
    Role role = Role::skip;
    bool object = false;
    bool as_null = false;        // let go, and null in its place
    bool list_metadata = false;  // the answer's "metadata"
    std::size_t kept = 0;        // members or elements pushed
  };

  const Open& top() const {
    static const Open document{Role::answer, true};
    return open_.empty() ? document : open_.back();
  }

  // A container begins: its role decides what becomes of it and of its children.
  bool open(bool object) {
    const Member member = take_next();
    Open opened{Role::skip, object};
    opened.list_metadata = member.role == Role::list_metadata;
    if (member.note != Note::none) note(member.note, std::nullopt);
    if (opened.list_metadata) begin_list_metadata();
    if (member.role == Role::keep || member.role == Role::skip) {
      opened.role = member.role;
    } else if (member.role == Role::rows) {
      opened.role = object ? Role::skip : Role::rows;
      opened.as_null = object;
    } else if (object) {
      opened.role = member.role;  // its members are chosen by their keys
    } else if (keeps_any_value(member.role)) {
      opened.role = Role::keep;
    } else {
      opened.as_null = true;
    }
    open_.push_back(opened);
    next_ = element_of(opened);
    return true;
  }

  bool close(std::size_t n) {
    const Open closed = open_.back();
    open_.pop_back();
    if (closed.list_metadata) list_metadata_done_ = true;
    bool pushed = true;
    if (closed.role == Role::keep) {
      closed.object ? stack_.push_object(n) : stack_.push_array(n);
    } else if (closed.as_null) {
      stack_.push_null();
    } else if (closed.role == Role::skip) {
      pushed = false;
    } else {
      closed.object ? stack_.push_object(closed.kept) : stack_.push_array(closed.kept);
    }
    after_value(pushed);
    return true;
  }

  // A scalar: kept, null in the place of a container the rows are read through, or let go. `text` is the value
  // when it is a string at a noted place.
  template <class Push>
  bool scalar(std::optional<std::string> text, Push push) {
    const Member member = take_next();
    if (member.note != Note::none) note(member.note, std::move(text));
    if (member.role == Role::list_metadata) {
      begin_list_metadata();
      list_metadata_done_ = true;
    }
    bool pushed = true;
    if (keeps_any_value(member.role)) {
      push();
    } else if (member.role != Role::skip) {
      stack_.push_null();
    } else {
      pushed = false;
    }
    after_value(pushed);
    return true;
  }

  Member take_next() {
    const Member member = next_;
    next_ = {};
    return member;
  }

  // The role of the elements of an array, and of every member of a kept object; other objects choose by key.
  static Member element_of(const Open& open) {
    if (open.role == Role::keep) return {Role::keep, Note::none};
    if (open.role == Role::rows) return {Role::row, Note::none};
    return {};
  }

  void after_value(bool pushed) {
    if (open_.empty()) return;
    Open& parent = open_.back();
    if (pushed) ++parent.kept;
    if (!parent.object) next_ = element_of(parent);
  }

  // The last "metadata" of the answer is the one that counts: a new one starts without a continue token.
  void begin_list_metadata() {
    list_metadata_done_ = false;
    continue_token_.reset();
  }

  // The last value at a noted place counts; one that is not a string notes nothing.
  void note(Note which, std::optional<std::string> text) {
    if (which == Note::kind) kind_ = text.value_or("");
    if (which == Note::continue_token) continue_token_ = text && !text->empty() ? std::move(text) : std::nullopt;
  }

  json::value_stack stack_;
  std::vector<Open> open_;
  Member next_{Role::answer, Note::none};
  std::string key_;
  std::string number_;
  std::string noted_;
  std::string kind_;
  std::optional<std::string> continue_token_;
  bool list_metadata_done_ = false;
};

json::parse_options page_parse_options() {
  json::parse_options options;
  options.max_depth = json_max_depth;
  return options;
}

}  // namespace

struct TablePageReader::State {
  explicit State(json::storage_ptr storage) : parser(page_parse_options(), std::move(storage)) {}

  json::basic_parser<Handler> parser;
  std::optional<AppError> failure;
  // Where the text stands, for the position of an error: lines before, and the bytes read of the line.
  std::size_t lines = 1;
  std::size_t column = 0;

  void advance(std::string_view read) {
    for (std::size_t at = read.find('\n'); at != std::string_view::npos; at = read.find('\n')) {
      ++lines;
      column = 0;
      read.remove_prefix(at + 1);
    }
    column += read.size();
  }
  AppError fail(const json::error_code& ec, std::string_view rest_of_text) {
    // The column of the character where reading stopped; at the end of the text, the last character read.
    failure = kube::deserialize_error(
        display_app_error(json_parse_error(ec, lines, column + (rest_of_text.empty() ? 0 : 1))));
    return *failure;
  }
};

TablePageReader::TablePageReader(json::storage_ptr storage) : state_(std::make_unique<State>(std::move(storage))) {}
TablePageReader::~TablePageReader() = default;
TablePageReader::TablePageReader(TablePageReader&&) noexcept = default;
TablePageReader& TablePageReader::operator=(TablePageReader&&) noexcept = default;

Result<void> TablePageReader::write(std::string_view bytes) {
  auto& s = *state_;
  if (s.failure) return *s.failure;
  json::error_code ec;
  const std::size_t read = s.parser.write_some(true, bytes.data(), bytes.size(), ec);
  s.advance(bytes.substr(0, read));
  if (!ec && read < bytes.size()) ec = json::error::extra_data;
  if (ec) return s.fail(ec, bytes.substr(read));
  return {};
}

Result<json::value> TablePageReader::finish() {
  auto& s = *state_;
  if (s.failure) return *s.failure;
  json::error_code ec;
  s.parser.write_some(false, nullptr, 0, ec);
  if (ec) return s.fail(ec, {});
  return s.parser.handler().release();
}

std::optional<std::optional<std::string>> TablePageReader::early_continue() const {
  return state_->parser.handler().early_continue();
}

}  // namespace qm::table
