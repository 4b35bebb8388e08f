/*
 * Creates error values and turns them into the single line of text that a user sees. Each factory
 * stores one payload in a variant, and the alternative held there decides both the kind and the
 * wording. The display function visits the payload, leaves cluster errors to the client error
 * code, and then takes line breaks out of the result. The JSON form and the thrown exception both
 * reuse that display text.
 */
#include "error/app_error.hpp"

#include <boost/json/serialize.hpp>
#include <boost/json/string.hpp>

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "error/result.hpp"

namespace qm {

AppError AppError::other(std::string text) { return AppError(Other{std::move(text)}); }
// The two input/output factories fill one member each. io_text chooses by whether the code is
// non-zero, so a success code would show the empty message.
AppError AppError::io(std::error_code code) { return AppError(Io{code, {}}); }
AppError AppError::io_message(std::string message) { return AppError(Io{{}, std::move(message)}); }
AppError AppError::json(std::string message, std::size_t line, std::size_t column) {
  return AppError(Json{std::move(message), line, column});
}
AppError AppError::yaml(std::string problem) { return AppError(Yaml{std::move(problem)}); }
AppError AppError::kubeconfig(std::string text) { return AppError(Kubeconfig{std::move(text)}); }
AppError AppError::cluster(ClientError error) { return AppError(std::move(error)); }

AppError::Kind AppError::kind() const {
  // Indexed by the position in Payload, so the two orders must stay the same: Yaml is alternative
  // 3 and the entry at 3 is yaml. An alternative added or moved there needs the same change here.
  static constexpr Kind kinds[] = {Kind::cluster_client, Kind::kubeconfig_file, Kind::json, Kind::yaml, Kind::io,
                                   Kind::other};
  return kinds[v_.index()];
}

// The pointer reaches into this error, so it must not be used after the error is destroyed or
// assigned.
const std::string* AppError::text() const {
  if (auto* k = std::get_if<Kubeconfig>(&v_)) return &k->text;
  if (auto* y = std::get_if<Yaml>(&v_)) return &y->problem;
  if (auto* o = std::get_if<Other>(&v_)) return &o->text;
  return nullptr;
}

std::string os_error_text(int errno_value) {
  // strerror_r (GNU form) may return a static text instead of filling the buffer.
  char buffer[256];
  const char* text = ::strerror_r(errno_value, buffer, sizeof buffer);
  return std::string(text) + " (os error " + std::to_string(errno_value) + ")";
}

namespace {

std::string io_text(const AppError::Io& io) {
  if (!io.code) return io.message;
  const auto& category = io.code.category();
  // These two categories hold errno values on Linux, so code 2 shows as "No such file or directory
  // (os error 2)". Other categories supply their own message.
  if (category == std::system_category() || category == std::generic_category()) return os_error_text(io.code.value());
  return io.code.message();
}

// Texts from a server or a library may hold line breaks ("404 page not found\n", a list of conflicts); the page
// shows an error on one line. Each run of white space that holds a line break becomes one space, or nothing at
// either end of the text.
std::string on_one_line(std::string text) {
  auto is_break = [](char c) { return c == '\n' || c == '\r'; };
  auto is_blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
  // A text without a line break comes back untouched, with its tabs and double spaces.
  if (std::none_of(text.begin(), text.end(), is_break)) return text;
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    if (!is_blank(text[i])) {
      out += text[i++];
      continue;
    }
    // The whole run is measured before it is judged, since the break may come last in it. In "a  b
    // \n c" the first run has no break and is copied, and the second becomes one space, which
    // gives "a  b c".
    std::size_t end = i;
    bool broken = false;
    while (end < text.size() && is_blank(text[end])) broken |= is_break(text[end++]);
    if (!broken) {
      out.append(text, i, end - i);
    } else if (i > 0 && end < text.size()) {
      out += ' ';
    }
    i = end;
  }
  return out;
}

}  // namespace

std::string display_app_error(const AppError& error) {
  struct Visitor {
    std::string operator()(const ClientError& e) const { return display_client_error(e); }
    std::string operator()(const AppError::Kubeconfig& e) const { return e.text; }
    std::string operator()(const AppError::Json& e) const {
      if (e.line == 0) return e.message;
      return e.message + " at line " + std::to_string(e.line) + " column " + std::to_string(e.column);
    }
    std::string operator()(const AppError::Yaml& e) const { return "invalid YAML: " + e.problem; }
    std::string operator()(const AppError::Io& e) const { return io_text(e); }
    std::string operator()(const AppError::Other& e) const { return e.text; }
  };
  // Joining the lines after the visit covers every kind of payload.
  return on_one_line(std::visit(Visitor{}, error.v_));
}

std::string app_error_to_string(const AppError& error) {
  return boost::json::serialize(boost::json::string(display_app_error(error)));
}

// Has the signature that Boost.System's result looks for when value() is called on a result that
// holds an error. The source location is dropped.
void throw_exception_from_error(const AppError& error, const boost::source_location&) {
  throw std::runtime_error(display_app_error(error));
}

}  // namespace qm
