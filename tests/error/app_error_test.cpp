/*
 * Builds errors by hand and pins the exact text a user sees for them. Most tests hold a table of
 * description, input and expected string and feed it through one loop into qm::display_app_error.
 * Failures of the cluster client start as a chain of ClientError links, possibly ending in a
 * PluginFailure, and are wrapped by AppError::cluster just before display. Character repair and
 * the length cap are also tested on their own, because the status and plugin texts depend on them.
 * The last tests cover the JSON form of the text, the removal of line breaks and the way a Result
 * carries an error.
 */
#include "error/app_error.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "error/result.hpp"
#include "support/app_error_matchers.hpp"

namespace {

using qm::AppError;
using qm::ClientError;
using qm::ClientErrorKind;
using qm::ExitStatus;
using qm::PluginFailure;

TEST(AppErrorDisplay, EachVariant) {
  struct Case {
    const char* description;
    AppError error;
    std::string expected;
  };
  const Case cases[] = {
      {"other is the text as it is", AppError::other("session closed"), "session closed"},
      {"other keeps an empty text", AppError::other(""), ""},
      {"kubeconfig text as it is", AppError::kubeconfig("cluster url is missing on selected cluster"),
       "cluster url is missing on selected cluster"},
      {"json without position is the message alone", AppError::json("missing field `metadata`", 0, 0),
       "missing field `metadata`"},
      {"json with position", AppError::json("expected value", 3, 14), "expected value at line 3 column 14"},
      {"json with a line and column 0 still shows both", AppError::json("eof", 2, 0), "eof at line 2 column 0"},
      {"yaml is prefixed", AppError::yaml("did not find expected key at line 2 column 1"),
       "invalid YAML: did not find expected key at line 2 column 1"},
      {"yaml with an empty problem", AppError::yaml(""), "invalid YAML: "},
      {"io errno: strerror text and the code", AppError::io(std::error_code(ECONNREFUSED, std::system_category())),
       "Connection refused (os error 111)"},
      {"io errno from the generic category", AppError::io(std::make_error_code(std::errc::no_such_file_or_directory)),
       "No such file or directory (os error 2)"},
      {"io with its own message", AppError::io_message("address 127.0.0.1:80 is already taken"),
       "address 127.0.0.1:80 is already taken"},
      {"io of a bare kind: its short description", AppError::io(std::make_error_code(std::io_errc::stream)),
       std::make_error_code(std::io_errc::stream).message()},
  };
  // EXPECT_EQ lets the loop go on after a mismatch, so one run reports the other rows too; the
  // trace says which row a failure belongs to.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.description);
    EXPECT_EQ(qm::display_app_error(c.error), c.expected);
  }
}

// The text is the message, a space and the reason in parentheses. The HTTP code is passed in but
// does not appear. When the body could not be read as a status object, the raw body takes the
// place of the message and a fixed phrase that of the reason.
TEST(AppErrorDisplay, StatusErrors) {
  // With a cap of 4096 bytes, 5000 bytes leave 904 unshown. The cap applies to the body before the
  // reason is added, so the closing parentheses survive however long the body is.
  const std::string long_body(5000, 'x');
  struct Case {
    const char* description;
    ClientError error;
    std::string expected;
  };
  const Case cases[] = {
      {"message, one space, reason in parentheses; no code, no prefix",
       ClientError::status("pods \"web\" not found", "NotFound", 404), "pods \"web\" not found (NotFound)"},
      {"an empty message gives a leading space", ClientError::status("", "Forbidden", 403), " (Forbidden)"},
      {"a body that is not a status object", ClientError::unparsable_status("upstream connect error", 502),
       "upstream connect error (Failed to parse error data)"},
      {"an empty body", ClientError::unparsable_status("", 500), " (Failed to parse error data)"},
      {"invalid UTF-8 in the body is replaced", ClientError::unparsable_status("bad \xff byte", 500),
       "bad \xEF\xBF\xBD byte (Failed to parse error data)"},
      {"a long body is capped with a marker", ClientError::unparsable_status(long_body, 500),
       std::string(4096, 'x') + "… (904 more bytes not shown) (Failed to parse error data)"},
      {"a status error wins even with causes behind it",
       ClientError::status("conflict", "Conflict", 409).caused_by(ClientError::link(ClientErrorKind::connect, "x")),
       "conflict (Conflict)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.description);
    EXPECT_EQ(qm::display_app_error(AppError::cluster(c.error)), c.expected);
  }
}

// Pins how one text is chosen from a chain that is walked from the outermost link inwards. An
// authentication link ends the walk and shows its own text. A link of kind connect, or one whose
// text contains "(Connect)" or "tcp connect error", marks a connect failure, and then the
// innermost text is shown. With neither, the first link's text is used, even if it is empty.
TEST(AppErrorDisplay, CauseChains) {
  auto link = [](ClientErrorKind kind, std::string text) { return ClientError::link(kind, std::move(text)); };
  const auto refused = link(ClientErrorKind::other, "Connection refused (os error 111)");
  struct Case {
    const char* description;
    ClientError error;
    std::string expected;
  };
  // Repeated caused_by calls extend the chain at its inner end: the second row becomes client
  // error, tls handshake eof, unexpected end of file, and the last is shown. wrap puts its prefix
  // in front of the link's text without hiding the link's kind, so a wrapped connect link still
  // counts as a connect failure.
  const Case cases[] = {
      {"a refused connect shows the innermost text",
       ClientError::wrap("ServiceError: ",
                         link(ClientErrorKind::connect, "connect to 127.0.0.1:6443 failed").caused_by(refused)),
       "Cannot reach the API server: Connection refused (os error 111)"},
      {"only an outer link mentions (Connect): still the innermost text",
       link(ClientErrorKind::other, "client error (Connect)")
           .caused_by(link(ClientErrorKind::other, "tls handshake eof"))
           .caused_by(link(ClientErrorKind::other, "unexpected end of file")),
       "Cannot reach the API server: unexpected end of file"},
      {"a library text with tcp connect error counts",
       link(ClientErrorKind::other, "HyperError: tcp connect error").caused_by(refused),
       "Cannot reach the API server: Connection refused (os error 111)"},
      {"the substrings are case-sensitive",
       link(ClientErrorKind::other, "TCP Connect Error (connect)").caused_by(link(ClientErrorKind::other, "inner")),
       "TCP Connect Error (connect)"},
      {"a single connect link shows its own text", link(ClientErrorKind::connect, "timed out after 10 s"),
       "Cannot reach the API server: timed out after 10 s"},
      {"no connect failure: the first link as a whole",
       ClientError::wrap("Error deserializing response: ", link(ClientErrorKind::other, "expected value at line 1"))
           .caused_by(link(ClientErrorKind::other, "inner detail")),
       "Error deserializing response: expected value at line 1"},
      {"authentication decides even after a connect failure",
       link(ClientErrorKind::connect, "connect")
           .caused_by(
               link(ClientErrorKind::authentication, "failed to read token file '/t': No such file or directory")),
       "Authentication failed: failed to read token file '/t': No such file or directory"},
      {"authentication stops the walk before later connect links",
       link(ClientErrorKind::authentication, "invalid bearer token").caused_by(link(ClientErrorKind::connect, "x")),
       "Authentication failed: invalid bearer token"},
      {"an empty first text stays empty", link(ClientErrorKind::other, ""), ""},
      {"an empty innermost text after a connect failure",
       link(ClientErrorKind::connect, "connect").caused_by(link(ClientErrorKind::other, "")),
       "Cannot reach the API server: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.description);
    EXPECT_EQ(qm::display_app_error(AppError::cluster(c.error)), c.expected);
  }
}

// Makes a failed run with a fixed command and fixed arguments, so that a row gives just the output
// and, if it matters, the status. Standard output comes first; swapping the two strings changes
// which fallback is tested.
PluginFailure plugin(std::string out, std::string err, ExitStatus status = ExitStatus::code(1)) {
  return PluginFailure{
      "/usr/local/bin/cloud-auth", {"token", "--cluster", "prod"}, status, std::move(out), std::move(err)};
}

// Puts the fixed sentence around the varying detail. It names the command but not its arguments.
// The simulator tests of the client spell out the same sentence, so a change of wording has to be
// made there as well.
std::string failed_text(const std::string& detail) {
  return "Credential plugin `/usr/local/bin/cloud-auth` failed: " + detail +
         ". Try running it in a terminal or re-login to your cloud CLI.";
}

// Pins where the detail of a plugin failure comes from. The last non-blank line of standard error
// is taken first, trimmed. If standard error is empty, the last non-blank line of standard output
// serves, unless that output holds a credential. Otherwise the exit status is named. Standard
// error made of blanks alone counts as not empty, so it leads straight to the status and standard
// output is ignored.
TEST(AppErrorDisplay, CredentialPlugins) {
  // The cut-off row keeps the first 80 bytes, which end right after the "status" key. That is no
  // longer valid JSON, so recognising a credential must not depend on a successful parse.
  const std::string credential =
      R"({"apiVersion":"client.authentication.k8s.io/v1","kind":"ExecCredential","status":{"token":"s3cret"}})";
  struct Case {
    const char* description;
    ClientError error;
    std::string expected;
  };
  const Case cases[] = {
      {"a plugin that is not installed",
       ClientError::wrap("auth error: ", ClientError::plugin_not_started("No such file or directory (os error 2)")),
       "Credential plugin could not be started (No such file or directory (os error 2)). Is it installed and on "
       "your PATH?"},
      {"two error lines and a blank line: the second, trimmed",
       ClientError::plugin_failed(plugin("", "error: first\n  error: second  \n\n")), failed_text("error: second")},
      {"CRLF line ends", ClientError::plugin_failed(plugin("", "one\r\ntwo\r\n")), failed_text("two")},
      {"empty stderr: the last non-blank line of stdout",
       ClientError::plugin_failed(plugin("progress\nplease log in again\n\n", "")), failed_text("please log in again")},
      {"stderr of blank lines only: the exit status, even with stdout text",
       ClientError::plugin_failed(plugin("some output", " \n\t\n")), failed_text("exited with exit code: 1")},
      {"no output at all, exit code 255 in decimal", ClientError::plugin_failed(plugin("", "", ExitStatus::code(255))),
       failed_text("exited with exit code: 255")},
      {"killed by a signal", ClientError::plugin_failed(plugin("", "", ExitStatus::signal(9))),
       failed_text("exited with signal: 9")},
      {"stdout holding an ExecCredential is never shown", ClientError::plugin_failed(plugin(credential, "")),
       failed_text("exited with exit code: 1")},
      {"a cut-off ExecCredential is never shown either",
       ClientError::plugin_failed(plugin(credential.substr(0, 80), "")), failed_text("exited with exit code: 1")},
      {"invalid UTF-8 is replaced", ClientError::plugin_failed(plugin("", "bad \xc3 byte\n")),
       failed_text("bad \xEF\xBF\xBD byte")},
      {"Unicode white space is trimmed",
       ClientError::plugin_failed(plugin("", "\xC2\xA0 token expired \xE3\x80\x80\n")), failed_text("token expired")},
      {"a long line is capped", ClientError::plugin_failed(plugin("", std::string(5000, 'e'))),
       failed_text(std::string(4096, 'e') + "… (904 more bytes not shown)")},
      {"the plugin failure decides behind outer links",
       ClientError::wrap("auth error: ", ClientError::plugin_failed(plugin("", "expired"))), failed_text("expired")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.description);
    EXPECT_EQ(qm::display_app_error(AppError::cluster(c.error)), c.expected);
  }
}

// A sequence that begins correctly but breaks off gives one replacement, however many bytes it
// had: E2 9C becomes a single character. Bytes that cannot form a valid start are replaced one by
// one, so ED A0 80 gives three and F4 90 80 80 gives four.
TEST(AppErrorDisplay, Utf8Lossy) {
  struct Case {
    const char* description;
    std::string input;
    std::string expected;
  };
  // U+FFFD, the replacement character, as its three UTF-8 bytes.
  const std::string r = "\xEF\xBF\xBD";
  // A hex escape in a C++ literal swallows any hex digits that follow it. The letter z after an
  // escape is not one; a letter from a to f there would change the byte.
  const Case cases[] = {
      {"valid text is unchanged", "héllo ✓ 𝄞", "héllo ✓ 𝄞"},
      {"a lone continuation byte", "a\x80z", "a" + r + "z"},
      {"a cut-off sequence at the end", "a\xE2\x9C", "a" + r},
      {"a cut-off sequence before ASCII is one replacement", "\xE2\x9Cz", r + "z"},
      {"an overlong encoding", "\xC0\xAF", r + r},
      {"a surrogate", "\xED\xA0\x80", r + r + r},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", r + r + r + r},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.description);
    EXPECT_EQ(qm::utf8_lossy(c.input), c.expected);
  }
}

// The text is 4095 + 2 + 10 = 4107 bytes long. A cut at 4096 would split the two-byte letter, so
// it moves back to 4095 and the marker counts 12 bytes, the letter included.
TEST(AppErrorDisplay, CapCutsAtACharacterBoundary) {
  std::string text(4095, 'a');
  text += "é";  // two bytes across the cap
  text += std::string(10, 'b');
  EXPECT_EQ(qm::cap_shown_text(text), std::string(4095, 'a') + "… (12 more bytes not shown)");
  // The limit is inclusive: exactly 4096 bytes pass without a marker.
  EXPECT_EQ(qm::cap_shown_text(std::string(4096, 'a')), std::string(4096, 'a'));
}

// The surrounding quotes are part of the result, and inner quotes and backslashes are escaped. The
// raw literal shows the JSON exactly as it is produced.
TEST(AppErrorDisplay, RejectionIsOneJsonString) {
  EXPECT_EQ(qm::app_error_to_string(AppError::other("a \"quoted\" \\ text")), R"("a \"quoted\" \\ text")");
}

// A run of white space that contains a line break shrinks to one space, or to nothing at either
// end of the text. Runs without a break keep their blanks and tabs, even at the end.
TEST(AppErrorDisplay, TextsShownHoldNoLineBreaks) {
  struct Case {
    const char* description;
    AppError error;
    std::string expected;
  };
  const Case cases[] = {
      {"a 404 whose body is not a Status",
       AppError::cluster(ClientError::unparsable_status("404 page not found\n", 404)),
       "404 page not found (Failed to parse error data)"},
      {"a Status message over several lines",
       AppError::cluster(
           ClientError::status("406: Not Acceptable\n\nAvailable representations: a, b", "NotAcceptable", 406)),
       "406: Not Acceptable Available representations: a, b (NotAcceptable)"},
      {"a list of conflicts",
       AppError::cluster(ClientError::status(
           "Apply failed with 2 conflicts: conflicts with \"x\":\n- .spec.a\n- .spec.b", "Conflict", 409)),
       "Apply failed with 2 conflicts: conflicts with \"x\": - .spec.a - .spec.b (Conflict)"},
      {"CRLF and blanks around a break are one space", AppError::other("first  \r\n\t second"), "first second"},
      {"breaks at both ends go", AppError::other("\n\nmiddle\r\n"), "middle"},
      {"blanks without a break stay as they are", AppError::other("a  b\tc "), "a  b\tc "},
      {"other kinds too", AppError::yaml("mapping values are not allowed\nin this context"),
       "invalid YAML: mapping values are not allowed in this context"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.description);
    EXPECT_EQ(qm::display_app_error(c.error), c.expected);
    // Looks for a backslash followed by the letter n, which is how JSON writes a line feed; a real
    // line feed would not occur in the encoded string.
    EXPECT_EQ(qm::app_error_to_string(c.error).find("\\n"), std::string::npos);
  }
}

// Both the error and the plain value convert to a Result implicitly, so functions can return
// either one directly.
qm::Result<int> fails() { return AppError::json("expected value", 1, 1); }
qm::Result<int> succeeds() { return 7; }

// The matcher accepts a Result as well as a bare AppError. Calling value() on a failed Result
// throws an exception that can be caught as std::runtime_error.
TEST(AppErrorDisplay, ResultCarriesTheError) {
  EXPECT_APP_ERROR(fails(), "expected value at line 1 column 1");
  EXPECT_APP_ERROR(AppError::other("x"), "x");
  EXPECT_THROW(fails().value(), std::runtime_error);
  EXPECT_EQ(succeeds().value(), 7);
}

}  // namespace
