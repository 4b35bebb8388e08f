/*
 * Keeps a failed cluster call as a chain of links, outermost first, and turns that chain into one
 * message for the user. Factories make a single link and caused_by appends the links of a cause.
 * For display, a status at the head wins, then the first authentication or plugin link, then any
 * sign of a failed connection, and otherwise the head's own text. Raw bytes from a server or
 * plugin are made valid UTF-8 before their text is measured, trimmed or cut, and a plugin's
 * standard output is withheld when it looks like a credential.
 */
#include "error/client_error.hpp"

#include <boost/json/parse.hpp>
#include <boost/json/value.hpp>

#include <string_view>

namespace qm {

namespace {

// This is U+FFFD in UTF-8. It takes three bytes, so repaired text can be longer than its input.
constexpr std::string_view replacement_character = "\xEF\xBF\xBD";

// Length of the valid UTF-8 sequence at the start of `s`, or 0 with `consumed` set to the length of the
// maximal ill-formed prefix (at least 1), following the Unicode recommendation for replacement.
std::size_t valid_sequence_length(std::string_view s, std::size_t& consumed) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  // Reads the first byte unchecked, so the input must not be empty. The loop in utf8_lossy sees to
  // that.
  unsigned char b0 = byte(0);
  consumed = 1;
  if (b0 < 0x80) return 1;
  std::size_t length = 0;
  // Only the second byte has a narrower range. After E0 and F0 the raised lower bound shuts out
  // overlong forms, after ED the lowered upper bound shuts out surrogates, and after F4 it shuts
  // out code points above 10FFFF.
  unsigned char low = 0x80, high = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    length = 2;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    length = 3;
    if (b0 == 0xE0) low = 0xA0;
    if (b0 == 0xED) high = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    length = 4;
    if (b0 == 0xF0) low = 0x90;
    if (b0 == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  for (std::size_t i = 1; i < length; ++i) {
    if (i >= s.size()) return 0;
    unsigned char b = byte(i);
    unsigned char lo = i == 1 ? low : 0x80, hi = i == 1 ? high : 0xBF;
    if (b < lo || b > hi) return 0;
    // Counts the bytes that fit so far. For E2 82 41 the third byte fails, so the result is 0 with
    // two bytes consumed: they become one replacement character, and 41 is then read as a letter
    // of its own.
    consumed = i + 1;
  }
  return length;
}

bool is_unicode_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Decodes one code point of valid UTF-8 at `s[i]`, advancing `i`.
char32_t decode_at(std::string_view s, std::size_t& i) {
  // Continuation bytes are read without a bounds check, so the text must be valid UTF-8. C3 A9,
  // for example, gives (3 << 6) | 0x29, which is E9.
  auto b = [&](std::size_t k) { return static_cast<char32_t>(static_cast<unsigned char>(s[k])); };
  char32_t c = b(i);
  if (c < 0x80) {
    i += 1;
    return c;
  }
  if (c < 0xE0) {
    c = ((c & 0x1F) << 6) | (b(i + 1) & 0x3F);
    i += 2;
    return c;
  }
  if (c < 0xF0) {
    c = ((c & 0x0F) << 12) | ((b(i + 1) & 0x3F) << 6) | (b(i + 2) & 0x3F);
    i += 3;
    return c;
  }
  c = ((c & 0x07) << 18) | ((b(i + 1) & 0x3F) << 12) | ((b(i + 2) & 0x3F) << 6) | (b(i + 3) & 0x3F);
  i += 4;
  return c;
}

// Trims Unicode white space from both ends of valid UTF-8.
std::string_view trim_unicode(std::string_view s) {
  std::size_t start = 0;
  while (start < s.size()) {
    std::size_t next = start;
    if (!is_unicode_space(decode_at(s, next))) break;
    start = next;
  }
  // The text is decoded forwards only, so the end is the position after the last character that is
  // not a space. For " a b " start is 1 and end is 4, which leaves "a b". A blank text leaves both
  // equal and gives an empty view.
  std::size_t end = start;
  for (std::size_t i = start; i < s.size();) {
    if (!is_unicode_space(decode_at(s, i))) end = i;
  }
  return s.substr(start, end - start);
}

// A plugin's standard output that holds its credential must never reach an error text.
bool is_exec_credential(std::string_view output) {
  boost::system::error_code ec;
  // The parser reports failure through ec instead of throwing, so cut-off output still reaches the
  // text search below.
  boost::json::value value = boost::json::parse(output, ec);
  if (!ec) {
    const auto* object = value.if_object();
    const auto* kind = object ? object->if_contains("kind") : nullptr;
    return kind && kind->is_string() && kind->get_string() == "ExecCredential";
  }
  // Cut-off or malformed JSON may still hold the token: withhold anything that names the kind as JSON would.
  return output.find("\"ExecCredential\"") != std::string_view::npos;
}

std::string exit_status_text(const ExitStatus& status) {
  if (status.how == ExitStatus::How::signal) return "signal: " + std::to_string(status.value);
  return "exit code: " + std::to_string(status.value);
}

// The last non-blank line of the plugin's error output (or, when that is empty, of its standard output),
// else how it exited.
std::string plugin_detail(const PluginFailure& failure) {
  std::string_view chosen = failure.stderr_bytes;
  // Standard output is considered only when the error output has no bytes at all. Error output
  // that is merely blank leads to the exit status.
  if (chosen.empty() && !is_exec_credential(failure.stdout_bytes)) chosen = failure.stdout_bytes;
  // The repair must come first, because trim_unicode decodes without checks. The views below point
  // into this string.
  std::string text = utf8_lossy(chosen);
  std::string_view rest = text;
  while (!rest.empty()) {
    // Lines are taken from the end. For "one\ntwo\n" the first pass finds the empty line after the
    // final break, and the second finds "two", which is returned.
    std::size_t cut = rest.rfind('\n', rest.size() - 1);
    std::string_view line = cut == std::string_view::npos ? rest : rest.substr(cut + 1);
    rest = cut == std::string_view::npos ? std::string_view{} : rest.substr(0, cut);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    std::string_view trimmed = trim_unicode(line);
    if (!trimmed.empty()) return cap_shown_text(std::string(trimmed));
  }
  return "exited with " + exit_status_text(failure.status);
}

}  // namespace

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  while (!bytes.empty()) {
    std::size_t consumed = 0;
    std::size_t length = valid_sequence_length(bytes, consumed);
    // At least one byte is removed on each pass, even for an ill-formed one, so the loop ends.
    if (length == 0) {
      out += replacement_character;
      bytes.remove_prefix(consumed);
    } else {
      out.append(bytes.substr(0, length));
      bytes.remove_prefix(length);
    }
  }
  return out;
}

std::string cap_shown_text(std::string text) {
  if (text.size() <= shown_text_cap) return text;
  // The cut moves back while it points at a continuation byte, so no character is split. If a
  // three-byte character starts one byte before the cap, the cut moves back by one and the
  // character is dropped whole. The note added below comes on top of the cap.
  std::size_t cut = shown_text_cap;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  std::size_t dropped = text.size() - cut;
  text.resize(cut);
  text += "… (" + std::to_string(dropped) + " more bytes not shown)";
  return text;
}

ClientError ClientError::status(std::string message, std::string reason, int code) {
  message = cap_shown_text(std::move(message));
  // Braced initializers run from left to right, so the message is copied into the link's text
  // before it is moved into the status. Swapping the two would leave the text without its message.
  Link link{ClientErrorKind::status, message, StatusDetails{std::move(message), std::move(reason), code}, {}};
  return ClientError(std::move(link));
}

ClientError ClientError::unparsable_status(std::string_view body, int code) {
  return status(utf8_lossy(body), "Failed to parse error data", code);
}

ClientError ClientError::link(ClientErrorKind kind, std::string text) {
  return ClientError(Link{kind, std::move(text), {}, {}});
}

// The head's text is copied behind the prefix before the cause is moved. Keeping the cause's links
// as well lets the display still find an authentication, plugin or connection link below the new
// head.
ClientError ClientError::wrap(std::string_view prefix, ClientError cause) {
  std::string text(prefix);
  text += cause.first().text;
  return link(ClientErrorKind::other, std::move(text)).caused_by(std::move(cause));
}

ClientError ClientError::plugin_not_started(std::string os_error_text) {
  return link(ClientErrorKind::plugin_not_started, std::move(os_error_text));
}

ClientError ClientError::plugin_failed(PluginFailure failure) {
  // Plugin output is left out of this text. It stays in the failure, from which plugin_detail
  // picks one line for display.
  std::string text = "credential plugin " + failure.program + " exited with " + exit_status_text(failure.status);
  return ClientError(Link{ClientErrorKind::plugin_failed, std::move(text), {}, std::move(failure)});
}

// Order is kept: a chain [a] caused by [b, c] becomes [a, b, c].
ClientError ClientError::caused_by(ClientError cause) && {
  for (auto& link : cause.chain_) chain_.push_back(std::move(link));
  return std::move(*this);
}

// Only the head counts, so an error wrapped around a status no longer reports that status or its
// code.
const StatusDetails* ClientError::status_details() const {
  const Link& head = first();
  return head.kind == ClientErrorKind::status && head.status ? &*head.status : nullptr;
}

std::string display_client_error(const ClientError& error) {
  if (const StatusDetails* status = error.status_details()) {
    return status->message + " (" + status->reason + ")";
  }
  bool unreachable = false;
  // Ends up as the text of the last link, the innermost cause. For "request failed", "tcp connect
  // error", "Connection refused" the second link marks the server unreachable and the message ends
  // in "Connection refused".
  const std::string* latest = &error.first().text;
  for (const ClientError::Link& link : error.chain()) {
    switch (link.kind) {
      case ClientErrorKind::authentication: return "Authentication failed: " + link.text;
      case ClientErrorKind::plugin_not_started:
        return "Credential plugin could not be started (" + link.text + "). Is it installed and on your PATH?";
      case ClientErrorKind::plugin_failed: {
        const std::string program = link.plugin ? link.plugin->program : std::string();
        const std::string detail = link.plugin ? plugin_detail(*link.plugin) : link.text;
        return "Credential plugin `" + program + "` failed: " + detail +
               ". Try running it in a terminal or re-login to your cloud CLI.";
      }
      default:
        latest = &link.text;
        // A failed connection is also recognised by its wording, so these phrases must stay in
        // step with the texts that links are given.
        if (link.kind == ClientErrorKind::connect || link.text.find("(Connect)") != std::string::npos ||
            link.text.find("tcp connect error") != std::string::npos) {
          unreachable = true;
        }
    }
  }
  if (unreachable) return "Cannot reach the API server: " + *latest;
  return error.first().text;
}

}  // namespace qm
