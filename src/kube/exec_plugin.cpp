/*
 * Runs a credential plugin as a child process and turns what it prints into an ExecCredential.
 * run_exec_plugin makes two pipes, spawns the child on them, drains both to their end and then
 * waits for the exit status, which Reaper sends through a channel from the executor where blocking
 * is allowed. Only an exit code of 0 leads on to parse_exec_credential, which uses parse_rfc3339
 * for the expiry. The order matters: the parent's write ends are closed before reading, and the
 * child is reaped after the read ends are gone.
 */
#include "kube/exec_plugin.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <tuple>
#include <vector>

#include "kube/errors.hpp"
#include "kube/text.hpp"

extern char** environ;

namespace qm::kube {
namespace net = boost::asio;
namespace json = boost::json;
using namespace net::experimental::awaitable_operators;

namespace {

constexpr size_t kOutputLimit = 8u << 20;  // what is kept of each output; the rest is read and dropped

// Owns both ends of a pipe, with -1 for an end it does not hold. Whoever closes an end or takes it
// over must put -1 in its place, or the destructor closes the same number again, which may by then
// belong to another file.
struct Pipe {
  int read = -1, write = -1;
  ~Pipe() {
    if (read >= 0) ::close(read);
    if (write >= 0) ::close(write);
  }
};

// The child's environment: ours, with the plugin's variables and KUBERNETES_EXEC_INFO set over it.
std::vector<std::string> plugin_environment(const ExecAuth& exec) {
  std::vector<std::pair<std::string, std::string>> overrides = exec.env;
  json::object spec{{"interactive", false}};
  if (exec.provide_cluster_info) spec["cluster"] = exec.cluster_info;
  json::object info{{"kind", "ExecCredential"}, {"apiVersion", exec.api_version}, {"spec", std::move(spec)}};
  // Added after the configured variables, so it is also the last entry of the finished
  // environment.
  overrides.emplace_back("KUBERNETES_EXEC_INFO", json::serialize(info));
  std::vector<std::string> env;
  // Inherited variables that are overridden are left out rather than followed by a second entry,
  // since with duplicate names it would be up to the child which one it sees.
  for (char** e = environ; e && *e; ++e) {
    std::string_view entry(*e);
    auto name = entry.substr(0, entry.find('='));
    bool replaced = false;
    for (const auto& [n, v] : overrides) replaced = replaced || n == name;
    if (!replaced) env.emplace_back(entry);
  }
  for (const auto& [n, v] : overrides) env.push_back(n + "=" + v);
  return env;
}

// Reads until the pipe ends or fails and returns at most kOutputLimit bytes. It has no error
// result: a failed read just ends the text.
[[nodiscard]] net::awaitable<std::string> read_all(net::posix::stream_descriptor& pipe) {
  std::string kept;
  char chunk[16384];
  for (;;) {
    auto [ec, n] = co_await pipe.async_read_some(net::buffer(chunk), net::as_tuple(net::use_awaitable));
    // Reading goes on past the limit, because a plugin facing a full pipe would block and not
    // exit. With 100 bytes of space left and a chunk of 16384, the first 100 are kept and the rest
    // dropped.
    if (n > 0 && kept.size() < kOutputLimit) kept.append(chunk, std::min(n, kOutputLimit - kept.size()));
    if (ec) break;  // end of file, or the pipe failed: what was read is all there is
  }
  co_return kept;
}

// `error` is the number posix_spawn returns, 0 on success; `pid` has meaning only then.
struct Spawned {
  pid_t pid = -1;
  int error = 0;
};

Spawned spawn_plugin(const ExecAuth& exec, Pipe& out, Pipe& err) {
  std::vector<std::string> args{exec.command};
  args.insert(args.end(), exec.args.begin(), exec.args.end());
  std::vector<char*> argv;
  // The pointers lead into the strings of `args`, so the vector must be complete before this loop
  // and stay alive until the spawn returns. The same holds for `env` below.
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  auto env = plugin_environment(exec);
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  // The copies on 1 and 2 stay open in the plugin, while the pipe descriptors themselves are
  // close-on-exec and vanish when it starts.
  posix_spawn_file_actions_adddup2(&actions, out.write, 1);
  posix_spawn_file_actions_adddup2(&actions, err.write, 2);
  Spawned s;
  // A bare program name is looked up on PATH; a path is used as it is.
  s.error = exec.command.find('/') == std::string::npos
                ? posix_spawnp(&s.pid, exec.command.c_str(), &actions, nullptr, argv.data(), envp.data())
                : posix_spawn(&s.pid, exec.command.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  return s;
}

int wait_for(pid_t pid) {
  int status = 0;
  // A signal may interrupt the wait before the child has ended, so that case tries again.
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

using ExitChannel = net::experimental::concurrent_channel<void(boost::system::error_code, int)>;

// Posts the blocking wait from its destructor, so leaving the scope by any route reaps the child.
// The posted function holds its own copies of the pid and the channel, as the coroutine's frame
// may be gone by the time it runs.
struct Reaper {
  pid_t pid;
  net::any_io_executor blocking;
  std::shared_ptr<ExitChannel> exited;
  ~Reaper() {
    net::post(blocking, [pid = pid, exited = exited] { exited->try_send(boost::system::error_code{}, wait_for(pid)); });
  }
};

}  // namespace

// Reads date, time, optional fraction and a mandatory zone, and gives nothing for text that does
// not fit. For "2024-05-01T12:00:00.25+02:00" the fraction becomes 250000000 ns and the offset
// 7200 s, so the result is 10:00:00.25 UTC.
std::optional<std::chrono::system_clock::time_point> parse_rfc3339(std::string_view t) {
  auto digits = [&](size_t pos, size_t n, int& out) {
    if (pos + n > t.size()) return false;
    out = 0;
    for (size_t i = pos; i < pos + n; ++i) {
      if (t[i] < '0' || t[i] > '9') return false;
      out = out * 10 + (t[i] - '0');
    }
    return true;
  };
  int year, month, day, hour, minute, second;
  // The shortest valid text has 20 characters: 19 for date and time, and one for "Z". The length
  // is tested before any fixed position is indexed.
  if (!digits(0, 4, year) || t.size() < 20 || t[4] != '-' || !digits(5, 2, month) || t[7] != '-' ||
      !digits(8, 2, day) || (t[10] != 'T' && t[10] != 't') || !digits(11, 2, hour) || t[13] != ':' ||
      !digits(14, 2, minute) || t[16] != ':' || !digits(17, 2, second))
    return std::nullopt;
  // Second 60 is let through for leap seconds; timegm carries it into the next minute.
  if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60) return std::nullopt;
  size_t pos = 19;
  long long nanos = 0;
  if (pos < t.size() && t[pos] == '.') {
    size_t start = ++pos;
    while (pos < t.size() && t[pos] >= '0' && t[pos] <= '9') {
      // Digits after the ninth are skipped over but not counted, as they are finer than a
      // nanosecond.
      if (pos - start < 9) nanos = nanos * 10 + (t[pos] - '0');
      ++pos;
    }
    if (pos == start) return std::nullopt;
    // Scales a short fraction up to nine digits: ".25" gives 25, then seven multiplications by
    // ten.
    for (size_t k = std::min<size_t>(pos - start, 9); k < 9; ++k) nanos *= 10;
  }
  long offset = 0;
  if (pos < t.size() && (t[pos] == 'Z' || t[pos] == 'z')) {
    ++pos;
  } else if (pos < t.size() && (t[pos] == '+' || t[pos] == '-')) {
    int oh, om;
    if (!digits(pos + 1, 2, oh) || pos + 3 >= t.size() || t[pos + 3] != ':' || !digits(pos + 4, 2, om) || oh > 23 ||
        om > 59)
      return std::nullopt;
    offset = (t[pos] == '+' ? 1 : -1) * (oh * 3600L + om * 60L);
    pos += 6;
  } else {
    return std::nullopt;
  }
  if (pos != t.size()) return std::nullopt;
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  // Local time is ahead of UTC for a positive offset, hence the subtraction.
  time_t seconds = timegm(&tm) - offset;
  // The clock's range ends in 2262; a later expiry means "does not expire" rather than an overflow into the past.
  using Clock = std::chrono::system_clock;
  // The one second of margin leaves room for the fraction added below.
  if (seconds >=
      std::chrono::duration_cast<std::chrono::seconds>(Clock::time_point::max().time_since_epoch()).count() - 1)
    return Clock::time_point::max();
  return std::chrono::system_clock::time_point(std::chrono::seconds(seconds)) +
         std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::nanoseconds(nanos));
}

Result<ExecCredential> parse_exec_credential(std::string_view text, std::string_view api_version) {
  boost::system::error_code ec;
  auto value = json::parse(text, ec);
  if (ec || !value.is_object())
    return auth_error("failed to parse plugin output: " + (ec ? ec.message() : std::string("not a JSON object")));
  const auto& o = value.get_object();
  auto text_at = [](const json::object& obj, std::string_view key) {
    auto it = obj.find(key);
    return it != obj.end() && it->value().is_string() ? std::string(it->value().get_string()) : std::string();
  };
  // The versions must match exactly; an answer without "apiVersion" reads as empty and is refused
  // too.
  if (auto returned = text_at(o, "apiVersion"); returned != api_version)
    return auth_error("plugin is configured to use API version " + std::string(api_version) +
                      ", plugin returned version " + returned);
  auto status = o.find("status");
  if (status == o.end() || !status->value().is_object()) return auth_error("plugin output has no status");
  const auto& s = status->value().get_object();
  ExecCredential credential;
  credential.token = text_at(s, "token");
  credential.client_cert_pem = text_at(s, "clientCertificateData");
  credential.client_key_pem = text_at(s, "clientKeyData");
  // A token alone is enough, and so are a certificate and key together; half a pair without a
  // token is not.
  if (credential.token.empty() && (credential.client_cert_pem.empty() || credential.client_key_pem.empty()))
    return auth_error("plugin returned neither a token nor a client certificate and key");
  // No expiry leaves `expires` unset, but one that cannot be read fails the whole credential
  // instead of passing as unlimited.
  if (auto expiry = text_at(s, "expirationTimestamp"); !expiry.empty()) {
    credential.expires = parse_rfc3339(expiry);
    if (!credential.expires) return auth_error("malformed token expiration date: " + expiry);
  }
  return credential;
}

net::awaitable<Result<ExecCredential>> run_exec_plugin(const ExecAuth& exec, net::any_io_executor blocking) {
  if (exec.api_version != "client.authentication.k8s.io/v1" &&
      exec.api_version != "client.authentication.k8s.io/v1beta1")
    co_return auth_error("exec plugin: invalid apiVersion \"" + exec.api_version + "\"");
  Pipe out, err;
  int fds[2];
  // Close-on-exec keeps the descriptors out of other child processes, where an inherited write end
  // would hold back the end of the output.
  if (::pipe2(fds, O_CLOEXEC) != 0) co_return plugin_start_error(qm::os_error_text(errno));
  out.read = fds[0], out.write = fds[1];
  if (::pipe2(fds, O_CLOEXEC) != 0) co_return plugin_start_error(qm::os_error_text(errno));
  err.read = fds[0], err.write = fds[1];

  Spawned child = spawn_plugin(exec, out, err);
  if (child.error != 0) co_return plugin_start_error(qm::os_error_text(child.error));
  // Our copies of the write ends must go, or the reads below never see the end of the outputs.
  ::close(std::exchange(out.write, -1));
  ::close(std::exchange(err.write, -1));

  auto ex = co_await net::this_coro::executor;
  // The single slot lets the exit status be stored even when it arrives before the receive below
  // has begun.
  auto exited = std::make_shared<ExitChannel>(ex, 1);
  std::string stdout_text, stderr_text;
  {
    // The child is reaped where blocking is allowed once its outputs are done, also when this coroutine is
    // cancelled while reading, so that no run leaves a zombie behind.
    Reaper reaper{child.pid, blocking, exited};
    // Each descriptor takes over its read end from the Pipe. Being declared after `reaper`, both
    // are closed before it posts the wait, so on cancellation a plugin still writing meets a
    // broken pipe instead of blocking on a full one.
    net::posix::stream_descriptor out_pipe(ex, std::exchange(out.read, -1));
    net::posix::stream_descriptor err_pipe(ex, std::exchange(err.read, -1));
    // Both outputs at once: a plugin that fills one pipe while we wait on the other would never end.
    std::tie(stdout_text, stderr_text) = co_await (read_all(out_pipe) && read_all(err_pipe));
  }
  auto [wait_ec, status] = co_await exited->async_receive(net::as_tuple(net::use_awaitable));
  if (wait_ec) co_return client_error("credential plugin: " + wait_ec.message());

  // Output counts only after a normal exit with code 0; otherwise both texts go into the failure.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    auto how = WIFSIGNALED(status) ? ExitStatus::signal(WTERMSIG(status)) : ExitStatus::code(WEXITSTATUS(status));
    co_return plugin_failed_error(
        PluginFailure{exec.command, exec.args, how, std::move(stdout_text), std::move(stderr_text)});
  }
  co_return parse_exec_credential(stdout_text, exec.api_version);
}

}  // namespace qm::kube
