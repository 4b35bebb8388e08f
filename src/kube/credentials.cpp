/*
 * Supplies the Authorization value and TLS context for each request, chosen by the kind of Auth
 * configured. Fixed credentials are formed on the spot, a token file is cached until its metadata
 * changes, and a plugin's credential is cached until it nears expiry or refused() drops it. The
 * mutex guards both caches and is never held across a co_await; plugin_runs_ is what keeps plugin
 * runs apart while they are awaited.
 */
#include "kube/credentials.hpp"

#include <sys/stat.h>

#include <boost/asio/ssl/context.hpp>

#include "kube/errors.hpp"
#include "kube/pem.hpp"
#include "kube/text.hpp"

namespace qm::kube {
namespace net = boost::asio;

namespace {
// A credential that expires this soon is fetched again before the request rather than refused during it.
constexpr auto kExpirySlack = std::chrono::seconds(10);

std::string bearer(std::string_view token) { return "Bearer " + std::string(token); }
}  // namespace

Credentials::Credentials(const ClientConfig& config, std::shared_ptr<net::ssl::context> tls,
                         net::any_io_executor blocking)
    : auth_(config.auth), tls_config_(config.tls), tls_(std::move(tls)), blocking_(std::move(blocking)) {}

net::awaitable<Result<Credentials::Current>> Credentials::current() {
  if (auto* token = std::get_if<TokenAuth>(&auth_)) co_return Current{bearer(token->token), tls_};
  if (auto* basic = std::get_if<BasicAuth>(&auth_))
    co_return Current{"Basic " + base64_encode(basic->username + ":" + basic->password), tls_};
  if (std::holds_alternative<TokenFileAuth>(auth_)) co_return from_token_file();
  if (auto* provider = std::get_if<AuthProviderAuth>(&auth_))
    co_return auth_error("auth provider \"" + provider->name + "\" is not supported; use an exec credential plugin");
  if (std::holds_alternative<ExecAuth>(auth_)) co_return co_await from_plugin();
  // No credentials configured: the empty authorization means no header is sent, and the client's
  // own TLS context is used.
  co_return Current{std::string(), tls_};
}

// Checks the file's metadata on each call, so a rotated token is picked up by the next request
// without a restart.
Result<Credentials::Current> Credentials::from_token_file() {
  const auto& path = std::get<TokenFileAuth>(auth_).path;
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0)
    return auth_error("failed to read token file '" + path + "': " + qm::os_error_text(errno));
  std::lock_guard lock(mutex_);
  // The inode catches a file replaced by a rename even when size and time agree. `loaded` forces
  // the first read.
  bool unchanged = file_.loaded && file_.size == st.st_size && file_.inode == st.st_ino &&
                   file_.mtime.tv_sec == st.st_mtim.tv_sec && file_.mtime.tv_nsec == st.st_mtim.tv_nsec;
  if (!unchanged) {
    auto content = read_small_file(path);
    if (!content) return auth_error("failed to read token file: " + content.error());
    // Stores the metadata taken before the read: if the file changes in between, the next stat
    // differs and the token is read again. Trimming removes the usual final newline, which would
    // not be valid in a header.
    file_ = FileState{std::string(trim(*content)), st.st_mtim, st.st_size, st.st_ino, true};
  }
  return Current{bearer(file_.token), tls_};
}

std::optional<Credentials::Current> Credentials::cached_plugin_credential() {
  std::lock_guard lock(mutex_);
  if (!issued_) return std::nullopt;
  // With an expiry of 12:00:00 the credential counts as missing from 11:59:50 on. One without an
  // expiry stays until it is refused.
  if (issued_->expires && *issued_->expires - kExpirySlack <= std::chrono::system_clock::now()) return std::nullopt;
  return issued_->current;
}

net::awaitable<Result<Credentials::Current>> Credentials::from_plugin() {
  if (auto cached = cached_plugin_credential()) co_return *cached;
  // One run at a time: whoever waited while another ran finds that run's credential.
  auto permit = co_await plugin_runs_.acquire();
  if (auto cached = cached_plugin_credential()) co_return *cached;
  // A failure is not cached, so the next caller to get the permit runs the plugin again.
  auto credential = co_await run_exec_plugin(std::get<ExecAuth>(auth_), blocking_);
  if (!credential) co_return credential.error();
  // A plugin may return only a certificate; the authorization is then empty rather than "Bearer "
  // with nothing after it.
  Current current{credential->token.empty() ? std::string() : bearer(credential->token), tls_};
  if (!credential->client_cert_pem.empty()) {
    // A new context leaves the base one in tls_ untouched, and its different pointer lets the
    // connection pool tell old connections from those made with this certificate.
    auto tls = make_tls_context(tls_config_, credential->client_cert_pem, credential->client_key_pem);
    if (!tls) co_return auth_error("plugin returned an unusable client certificate: " + tls.error());
    current.tls = std::move(*tls);
  }
  std::lock_guard lock(mutex_);
  issued_ = Issued{current, credential->expires};
  co_return current;
}

// For a plugin the answer is true even if nothing was dropped, because current() then gives the
// newer credential or runs the plugin. Other kinds return false: a retry would not be prompted by
// a renewed credential.
bool Credentials::refused(const Current& used) {
  if (!std::holds_alternative<ExecAuth>(auth_)) return false;
  std::lock_guard lock(mutex_);
  // Only the credential that was refused is dropped: another request may already have fetched a newer one.
  if (issued_ && issued_->current.authorization == used.authorization && issued_->current.tls == used.tls)
    issued_.reset();
  return true;
}

}  // namespace qm::kube
