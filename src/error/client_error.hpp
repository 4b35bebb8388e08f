#pragma once
// The cluster client's error: the outermost failure first, then its cause, the cause's cause and so on.
// Links carry a kind so that the display rules can tell authentication failures, the two credential-plugin
// failures and connect failures apart without looking at library texts.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qm {

enum class ClientErrorKind {
  other,               // any failure with its own text (HTTP, TLS, decoding, a layer of the request pipeline)
  connect,             // the API server could not be reached: TCP connect, DNS, TLS handshake, connect time-out
  authentication,      // the client could not authenticate: token file, invalid credentials, bad plugin output
  plugin_not_started,  // the credential plugin's process could not be started
  plugin_failed,       // the credential plugin ran and failed
  status,              // the API server answered with an error status
};

// How a process ended: an exit code, or the signal that killed it.
struct ExitStatus {
  enum class How { code, signal };
  How how = How::code;
  int value = 0;

  static ExitStatus code(int value) { return {How::code, value}; }
  static ExitStatus signal(int value) { return {How::signal, value}; }
  bool operator==(const ExitStatus&) const = default;
};

// A credential plugin that ran and failed. `program` is the exec entry's command as the kubeconfig gives it;
// it names the plugin in the error text.
struct PluginFailure {
  std::string program;
  std::vector<std::string> args;
  ExitStatus status;
  std::string stdout_bytes;
  std::string stderr_bytes;
};

// The server's status object of an error answer.
struct StatusDetails {
  std::string message;
  std::string reason;
  int code = 0;
};

class ClientError {
 public:
  struct Link {
    ClientErrorKind kind = ClientErrorKind::other;
    std::string text;                     // the link's own text, as the client renders it
    std::optional<StatusDetails> status;  // kind == status
    std::optional<PluginFailure> plugin;  // kind == plugin_failed
  };

  // An error answer of the API server carrying a status object.
  static ClientError status(std::string message, std::string reason, int code);
  // An error answer whose body is not a status object: the body (capped) is the message.
  static ClientError unparsable_status(std::string_view body, int code = 0);
  // Any other failure; `text` is the link's complete text.
  static ClientError link(ClientErrorKind kind, std::string text);
  // A link whose text is `prefix` followed by the cause's text ("ServiceError: " + cause), with the cause chained.
  static ClientError wrap(std::string_view prefix, ClientError cause);
  // The credential plugin could not be started; `os_error_text` is the system's text for the failure.
  static ClientError plugin_not_started(std::string os_error_text);
  // The credential plugin ran and failed.
  static ClientError plugin_failed(PluginFailure failure);

  // Appends `cause`'s chain behind this error's chain.
  ClientError caused_by(ClientError cause) &&;

  const std::vector<Link>& chain() const { return chain_; }
  const Link& first() const { return chain_.front(); }
  // The status details when the error itself is a status answer of the server.
  const StatusDetails* status_details() const;

 private:
  explicit ClientError(Link link) { chain_.push_back(std::move(link)); }
  std::vector<Link> chain_;  // never empty
};

// The user-facing text of a client error (see app_error.hpp for how the chain is read).
std::string display_client_error(const ClientError& error);

// Reads bytes as UTF-8, replacing every invalid sequence with U+FFFD.
std::string utf8_lossy(std::string_view bytes);

// Error texts shown to the user are capped: longer texts keep their first 4 KiB (cut at a character boundary)
// and end with a marker that says how much was dropped.
inline constexpr std::size_t shown_text_cap = 4096;
std::string cap_shown_text(std::string text);

}  // namespace qm
