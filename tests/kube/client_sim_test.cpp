// The cluster client against the simulator: every credential kind, every error text, proxies.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/use_future.hpp>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "kube/client.hpp"
#include "kube/config.hpp"
#include "kube/text.hpp"
#include "runtime/clock.hpp"
#include "runtime/runtime.hpp"
#include "support/app_error_matchers.hpp"
#include "support/run.hpp"
#include "support/sim_suite.hpp"
#include "support/test_servers.hpp"

namespace {
namespace json = boost::json;
using qm::test::run;

// A lookup that finds no variable. It is the default in client(), so a proxy variable set on the
// machine that runs the tests does not reach the client through it.
qm::kube::Environment no_environment() {
  return [](std::string_view) -> std::optional<std::string> { return std::nullopt; };
}

// A directory that lives as long as the object. The process id in its name keeps test processes
// running side by side apart. Two objects in one process would share the path, and the first one
// destroyed would delete the other's files, so they must follow one another, as the fixture's
// member does from test to test.
class TempDir {
 public:
  TempDir() : path_(std::filesystem::temp_directory_path() / ("qm-client-test-" + std::to_string(::getpid()))) {
    std::filesystem::create_directories(path_);
  }
  ~TempDir() { std::filesystem::remove_all(path_); }
  std::string file(const std::string& name) const { return (path_ / name).string(); }
  // Replaces the content of an existing file and returns the full path. The stream is a temporary
  // that closes at the end of its statement; the text is therefore on disk before a plugin runs,
  // and Linux does not refuse to execute the script for being open for writing.
  std::string write(const std::string& name, std::string_view content, bool executable = false) const {
    auto p = file(name);
    std::ofstream(p) << content;
    if (executable) ::chmod(p.c_str(), 0755);
    return p;
  }

 private:
  std::filesystem::path path_;
};

// A credential plugin script that prints `output` on standard output (and `error` on standard error) and exits
// with `code`.
// `error` is a printf format (\n is a line feed).
std::string plugin_body(std::string_view output, std::string_view error = "", int code = 0) {
  // The quoted here-document marker stops the shell from expanding dollar signs, backticks and
  // backslashes in the output, which must not contain the marker as a line. The error text stands
  // inside single quotes and serves as a format, so it must hold no single quote, and a percent
  // sign would be interpreted. An empty output still prints one blank line.
  return "cat <<'QM_EOF'\n" + std::string(output) + "\nQM_EOF\nprintf '" + std::string(error) + "' >&2\nexit " +
         std::to_string(code) + "\n";
}
// The interpreter line has to be the very first, so a script that needs commands ahead of the
// output starts with its own and appends plugin_body instead.
std::string plugin_script(std::string_view output, std::string_view error = "", int code = 0) {
  return "#!/bin/sh\n" + plugin_body(output, error, code);
}

// The status object goes in unchecked, which lets a test supply a token, a certificate pair or a
// deliberately malformed expiry.
std::string exec_credential(std::string_view api_version, const json::object& status) {
  return json::serialize(json::object{{"apiVersion", api_version}, {"kind", "ExecCredential"}, {"status", status}});
}

// Shares one simulator among the tests below. A test takes credentials from the simulator's
// kubeconfig, puts them into a config of its own, builds a client and compares the answer or the
// simulator's request log. The log is cleared before each test, but other simulator settings carry
// over, so a test that changes one has to put it back.
class ClientAgainstSim : public qm::test::SimSuite {
 protected:
  static void SetUpTestSuite() { start_sim({"--scenario", "empty"}); }
  void SetUp() override { sim().clear_request_log(cluster()); }

  // The simulator's user entry of that name.
  static json::object user_entry(const std::string& name) {
    // Kept in a named object because the loop refers to elements inside it.
    const json::object config = sim().kubeconfig();
    for (const auto& u : config.at("users").as_array())
      if (u.at("name").as_string() == name) return u.at("user").as_object();
    // Throwing makes a misspelt name fail the test at once instead of going on without a
    // credential.
    throw std::runtime_error("no user " + name);
  }
  static json::object cluster_entry() {
    return sim().kubeconfig().at("clusters").as_array()[0].at("cluster").as_object();
  }

  // A kubeconfig with one context "test" on the simulator's cluster (changed by `cluster`) and the user `user`.
  static json::object kubeconfig(const json::object& user, const json::object& cluster_changes = {}) {
    // Starts from the real entry and replaces or adds the given keys. Changing just the server,
    // for instance, keeps the certificate authority.
    json::object c = cluster_entry();
    for (const auto& [k, v] : cluster_changes) c[k] = v;
    return json::object{
        {"clusters", json::array{json::object{{"name", "k"}, {"cluster", c}}}},
        {"users", json::array{json::object{{"name", "u"}, {"user", user}}}},
        {"contexts",
         json::array{json::object{{"name", "test"}, {"context", json::object{{"cluster", "k"}, {"user", "u"}}}}}},
    };
  }

  // Goes through the same two steps for each test: resolve the context, whose name must match the
  // one in kubeconfig(), then build the client. An error of either step is returned and not
  // asserted here, so the caller decides what it means.
  static qm::Result<qm::kube::Client> client(const json::object& config, qm::kube::ClientOptions options = {},
                                             const qm::kube::Environment& env = no_environment()) {
    auto made = qm::kube::config_for_context(config, "test", env);
    if (!made) return made.error();
    return qm::kube::build_client(std::move(*made), std::move(options));
  }

  // Waits for the answer of Client::send, whose response carries the HTTP status for the test to
  // check. A connection or credential failure comes back as the error of the Result.
  static qm::Result<qm::kube::Response> get(const qm::kube::Client& c, std::string path) {
    qm::kube::Request request;
    request.path = std::move(path);
    return run(c.send(std::move(request)));
  }
  // `count` GETs of `path`, one after the other in one coroutine (so on one event loop).
  static boost::asio::awaitable<std::vector<qm::Result<qm::kube::Response>>> send_in_turn(qm::kube::Client c,
                                                                                          std::string path, int count) {
    // The client and the path are parameters by value, so they live in the coroutine frame across
    // the suspensions. The path is copied into each request, since the next round needs it again.
    std::vector<qm::Result<qm::kube::Response>> answers;
    for (int i = 0; i < count; ++i) {
      qm::kube::Request request;
      request.path = path;
      answers.push_back(co_await c.send(std::move(request)));
    }
    co_return answers;
  }
  // Goes through Client::request instead of send. It yields a string, and an error status from the
  // server becomes an AppError, which is what the tests of refused requests rely on.
  static qm::Result<std::string> request(const qm::kube::Client& c, std::string path) {
    qm::kube::Request r;
    r.path = std::move(path);
    return run(c.request(std::move(r)));
  }

  // Who the server saw on its last request.
  static std::string last_user() {
    auto log = sim().request_log(cluster());
    // Calling back() on an empty log would be undefined; the placeholder also makes a failed
    // comparison readable.
    if (log.empty()) return "(no request)";
    return std::string(log.back().at("user").as_string());
  }

  TempDir dir_;
};

TEST_F(ClientAgainstSim, EveryCredentialKindReachesTheServerAsItsUser) {
  auto token = std::string(user_entry(cluster() + "-token").at("token").as_string());
  auto cert_user = user_entry(cluster() + "-cert");
  // The kubeconfig stores certificate and key in base64, while a plugin's credential carries them
  // as plain PEM text. They are decoded here so that the certificate plugin can print them in that
  // form; the JSON encoding turns their line breaks into escapes.
  auto cert_pem = *qm::kube::base64_decode(cert_user.at("client-certificate-data").as_string());
  auto key_pem = *qm::kube::base64_decode(cert_user.at("client-key-data").as_string());
  // The line feed at the end is on purpose: the client has to strip it before using the text as a
  // token.
  auto token_file = dir_.write("token", token + "\n");
  auto token_plugin = dir_.write(
      "token-plugin", plugin_script(exec_credential("client.authentication.k8s.io/v1", {{"token", token}})), true);
  auto cert_plugin =
      dir_.write("cert-plugin",
                 plugin_script(exec_credential("client.authentication.k8s.io/v1beta1",
                                               {{"clientCertificateData", cert_pem}, {"clientKeyData", key_pem}})),
                 true);
  // The identity shows which credential arrived. The static token, the token file and the token
  // plugin carry the same token and so appear as the same user, while basic and certificate logins
  // have names of their own. An empty user entry must still get through, as the anonymous user.
  struct {
    const char* description;
    json::object user;
    std::string identity;
  } cases[] = {
      {"none", {}, "system:anonymous"},
      {"token", {{"token", token}}, "admin"},
      {"token file", {{"tokenFile", token_file}}, "admin"},
      {"basic", user_entry(cluster() + "-basic"), "basic-admin"},
      {"client certificate", cert_user, "cert-admin"},
      {"exec plugin with a token",
       {{"exec", {{"command", token_plugin}, {"apiVersion", "client.authentication.k8s.io/v1"}}}},
       "admin"},
      {"exec plugin with a certificate",
       {{"exec", {{"command", cert_plugin}, {"apiVersion", "client.authentication.k8s.io/v1beta1"}}}},
       "cert-admin"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.description);
    // Without this the log would still hold the previous row's request, and the check that
    // building sends nothing would fail from the second row on.
    sim().clear_request_log(cluster());
    auto built = client(kubeconfig(c.user));
    ASSERT_TRUE(built.has_value()) << qm::display_app_error(built.error());
    EXPECT_TRUE(sim().request_log(cluster()).empty()) << "building a client must send nothing";
    auto answer = get(*built, "/version");
    ASSERT_TRUE(answer.has_value()) << qm::display_app_error(answer.error());
    EXPECT_EQ(answer->status, 200u);
    EXPECT_EQ(last_user(), c.identity);
  }
}

TEST_F(ClientAgainstSim, ServerAnswersBecomeStatusTexts) {
  // Building succeeds even with a wrong token, because nothing is sent yet; the refusal shows up
  // with the first request.
  auto wrong = client(kubeconfig({{"token", "not-the-token"}}));
  ASSERT_TRUE(wrong.has_value());
  EXPECT_APP_ERROR(request(*wrong, "/api/v1/namespaces"), "Unauthorized (Unauthorized)");

  auto restricted = client(kubeconfig(user_entry(cluster() + "-restricted")));
  ASSERT_TRUE(restricted.has_value());
  auto forbidden = request(*restricted, "/api/v1/nodes");
  ASSERT_FALSE(forbidden.has_value());
  auto text = qm::display_app_error(forbidden.error());
  // Checks the ending and one fragment, which leaves the rest of the simulator's sentence free to
  // change.
  EXPECT_TRUE(text.ends_with(" (Forbidden)")) << text;
  EXPECT_NE(text.find("cannot list resource \"nodes\""), std::string::npos) << text;

  // The switch belongs to the shared simulator. It is turned off right after the request and
  // before the next ASSERT, because a failed ASSERT leaves the function and later tests would then
  // still get plain-text errors.
  sim().set_switches(cluster(), {{"errorBodyNotJson", true}});
  auto plain = request(*restricted, "/api/v1/nodes");
  sim().set_switches(cluster(), {{"errorBodyNotJson", false}});
  ASSERT_FALSE(plain.has_value());
  text = qm::display_app_error(plain.error());
  // The same refusal now arrives as a plain body: its words are still shown, but the reason gives
  // way to the fixed phrase.
  EXPECT_TRUE(text.ends_with(" (Failed to parse error data)")) << text;
  EXPECT_NE(text.find("cannot list resource \"nodes\""), std::string::npos) << text;
}

TEST_F(ClientAgainstSim, ConnectFailuresNameTheInnermostCause) {
  int closed_port;
  {
    boost::asio::io_context io;
    // Port 0 lets the system pick a free port. The acceptor closes at the end of the block, so
    // nothing listens there any more and the connection is refused.
    boost::asio::ip::tcp::acceptor a(io, {boost::asio::ip::make_address("127.0.0.1"), 0});
    closed_port = a.local_endpoint().port();
  }
  auto refused = client(kubeconfig({}, {{"server", "https://127.0.0.1:" + std::to_string(closed_port)}}));
  ASSERT_TRUE(refused.has_value());
  EXPECT_APP_ERROR(get(*refused, "/version"), "Cannot reach the API server: Connection refused (os error 111)");

  // Trusts a certificate that did not sign the simulator's, so the chain cannot be verified
  // although the server itself is reachable.
  auto untrusted = client(
      kubeconfig({}, {{"certificate-authority-data", qm::kube::base64_encode(qm::test::test_certificate().cert_pem)}}));
  ASSERT_TRUE(untrusted.has_value());
  EXPECT_APP_ERROR(get(*untrusted, "/version"),
                   "Cannot reach the API server: OpenSSL tls error: certificate verify failed: self-signed certificate "
                   "in certificate chain");

  // The right authority stays in place; what fails is the comparison of the certificate's names
  // with the configured one.
  auto wrong_name = client(kubeconfig({}, {{"tls-server-name", "wrong.example"}}));
  ASSERT_TRUE(wrong_name.has_value());
  EXPECT_APP_ERROR(get(*wrong_name, "/version"),
                   "Cannot reach the API server: OpenSSL tls error: certificate verify failed: hostname mismatch");

  // With verification skipped the same wrong name is accepted.
  auto skipped = client(kubeconfig({}, {{"tls-server-name", "wrong.example"}, {"insecure-skip-tls-verify", true}}));
  ASSERT_TRUE(skipped.has_value());
  EXPECT_TRUE(get(*skipped, "/version").has_value());
}

TEST_F(ClientAgainstSim, AListenerThatNeverAnswersTimesOutOnTheInjectedClock) {
  qm::test::SilentListener silent;
  auto clock = std::make_shared<qm::rt::ManualClock>();
  qm::kube::ClientOptions options;
  // With this clock the timeout counts simulated time, so the test does not have to wait ten real
  // seconds.
  options.clock = clock;
  auto built = client(kubeconfig({}, {{"server", "https://127.0.0.1:" + std::to_string(silent.port())}}), options);
  ASSERT_TRUE(built.has_value());
  qm::kube::Request r;
  r.path = "/version";
  // Runs on the runtime's own event loop and not through run(), which would block this thread
  // while it still has to move the clock.
  auto pending = boost::asio::co_spawn(qm::rt::io(), built->send(r), boost::asio::use_future);
  // The TCP connection is made; the TLS handshake waits for an answer that never comes.
  while (silent.accepted() == 0 || clock->sleepers() == 0) std::this_thread::yield();
  // Advancing is correct only once the loop above has seen a sleeper. A deadline set after the
  // advance would count from the later time, and the total of 10 s would no longer reach it.
  clock->advance(std::chrono::seconds(9));
  // Gives a timeout that fires too early 50 ms of real time to show itself. At 9 s the request
  // must still be pending; one more second reaches the limit.
  EXPECT_EQ(pending.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
  clock->advance(std::chrono::seconds(1));
  EXPECT_APP_ERROR(pending.get(), "Cannot reach the API server: connection timed out after 10 s");
}

TEST_F(ClientAgainstSim, CredentialPluginFailuresHaveTheirTexts) {
  const std::string v1 = "client.authentication.k8s.io/v1";
  auto exec_user = [&](const std::string& command) {
    return json::object{{"exec", {{"command", command}, {"apiVersion", v1}}}};
  };
  // The doubled backslashes reach the shell as \n inside the printf format. The plugin therefore
  // prints two error lines and a blank one, and the expected detail is the second line without its
  // trailing blanks.
  auto failing = dir_.write("failing", plugin_script("", "first line\\nsecond error  \\n\\n", 1), true);
  auto silent_exit = dir_.write("silent-exit", "#!/bin/sh\nexit 3\n", true);
  // Leaves standard error empty, so the detail has to come from standard output, where the blank
  // last line is skipped.
  auto stdout_only = dir_.write("stdout-only", "#!/bin/sh\necho 'please log in'\necho\nexit 1\n", true);
  auto malformed = dir_.write("malformed", plugin_script("this is not JSON"), true);
  // Valid JSON of the right kind that lacks the status, in contrast to the previous script, whose
  // output does not parse at all.
  auto no_status =
      dir_.write("no-status", plugin_script(R"({"apiVersion":")" + v1 + R"(","kind":"ExecCredential"})"), true);
  auto bad_expiry = dir_.write(
      "bad-expiry", plugin_script(exec_credential(v1, {{"token", "t"}, {"expirationTimestamp", "tomorrow"}})), true);
  // The first four rows fail while the plugin is started or run, and their text advises the user
  // about the plugin. The next three exit with 0 but deliver output that cannot be used, which
  // counts as an authentication failure. The last row runs no plugin.
  struct {
    const char* description;
    json::object user;
    std::string text;
  } cases[] = {
      {"a plugin that is not installed", exec_user("qm-no-such-credential-plugin"),
       "Credential plugin could not be started (No such file or directory (os error 2)). Is it installed and on "
       "your PATH?"},
      {"a plugin that fails with error lines", exec_user(failing),
       "Credential plugin `" + failing +
           "` failed: second error. Try running it in a terminal or re-login to your "
           "cloud CLI."},
      {"a plugin that only exits", exec_user(silent_exit),
       "Credential plugin `" + silent_exit +
           "` failed: exited with exit code: 3. Try running it in a terminal or "
           "re-login to your cloud CLI."},
      {"a plugin that explains itself on standard output", exec_user(stdout_only),
       "Credential plugin `" + stdout_only +
           "` failed: please log in. Try running it in a terminal or re-login to "
           "your cloud CLI."},
      {"a plugin whose output is not JSON", exec_user(malformed),
       "Authentication failed: failed to parse plugin output: syntax error"},
      {"a plugin whose output has no status", exec_user(no_status),
       "Authentication failed: plugin output has no status"},
      {"a malformed expiry", exec_user(bad_expiry), "Authentication failed: malformed token expiration date: tomorrow"},
      {"an auth provider",
       {{"auth-provider", {{"name", "gcp"}}}},
       "Authentication failed: auth provider \"gcp\" is not supported; use an exec credential plugin"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.description);
    sim().clear_request_log(cluster());
    auto built = client(kubeconfig(c.user));
    // Building succeeds in these cases, even for a command that does not exist: the credential is
    // fetched when a request needs it, and that is where the error appears.
    ASSERT_TRUE(built.has_value());
    EXPECT_APP_ERROR(get(*built, "/version"), c.text);
    EXPECT_TRUE(sim().request_log(cluster()).empty()) << "no request goes out without its credential";
  }
}

TEST_F(ClientAgainstSim, PluginSeesItsEnvironmentAndRunsOncePerCredential) {
  auto token = std::string(user_entry(cluster() + "-token").at("token").as_string());
  // The script appends to runs, so its line count is the number of runs, but overwrites seen,
  // which ends up describing the last run. It adds its line before counting, so the first run
  // finds exactly one line and chooses the wrong token. The far-off expiry keeps a credential from
  // running out during the test.
  auto runs = dir_.file("runs"), seen = dir_.file("seen");
  // Each run appends a line to `runs` and records what it was given; the first run hands out a wrong token.
  auto plugin =
      dir_.write("counting",
                 "#!/bin/sh\necho run >> " + runs +
                     "\nprintf '%s|%s|%s' \"$QM_GREETING\" \"$1\" "
                     "\"$KUBERNETES_EXEC_INFO\" > " +
                     seen + "\nread line || true\nif [ $(wc -l < " + runs + ") -eq 1 ]; then T=wrong; else T=" + token +
                     "; fi\n"
                     "printf '{\"apiVersion\":\"client.authentication.k8s.io/v1\",\"kind\":\"ExecCredential\","
                     "\"status\":{\"token\":\"%s\",\"expirationTimestamp\":\"2999-01-01T00:00:00Z\"}}' $T\n",
                 true);
  // The argument and the variable come back in the recorded text. provideClusterInfo asks for the
  // cluster section in KUBERNETES_EXEC_INFO, which is checked at the end.
  json::object user{{"exec",
                     {{"command", plugin},
                      {"args", json::array{"arg-one"}},
                      {"env", json::array{json::object{{"name", "QM_GREETING"}, {"value", "hello"}}}},
                      {"apiVersion", "client.authentication.k8s.io/v1"},
                      {"provideClusterInfo", true}}}};
  auto built = client(kubeconfig(user));
  ASSERT_TRUE(built.has_value());
  // The first credential is refused (401): the plugin runs again and the request is sent once more.
  auto first = request(*built, "/api/v1/namespaces");
  ASSERT_TRUE(first.has_value()) << qm::display_app_error(first.error());
  // The second credential is cached until it expires.
  ASSERT_TRUE(request(*built, "/api/v1/namespaces").has_value());
  // A further request with the cached credential must not start the plugin again.
  ASSERT_TRUE(request(*built, "/api/v1/namespaces").has_value());
  std::ifstream count_in(runs);
  int count = 0;
  for (std::string line; std::getline(count_in, line);) ++count;
  // One run for the first request and one after its 401; the two later requests add none.
  EXPECT_EQ(count, 2);

  std::ifstream seen_in(seen);
  std::string recorded((std::istreambuf_iterator<char>(seen_in)), {});
  // Just the first two bars are separators. What follows the second is JSON and is taken whole, so
  // a bar inside it would do no harm.
  auto bar = recorded.find('|'), bar2 = recorded.find('|', bar + 1);
  EXPECT_EQ(recorded.substr(0, bar2), "hello|arg-one");
  auto info = json::parse(recorded.substr(bar2 + 1)).as_object();
  EXPECT_EQ(info.at("kind"), "ExecCredential");
  EXPECT_EQ(info.at("apiVersion"), "client.authentication.k8s.io/v1");
  // Tells the plugin that it cannot ask the user for input.
  EXPECT_EQ(info.at("spec").at("interactive"), false);
  EXPECT_EQ(info.at("spec").at("cluster").at("server").as_string(), sim().cluster().server);
  EXPECT_TRUE(info.at("spec").at("cluster").as_object().contains("certificate-authority-data"));
}

TEST_F(ClientAgainstSim, ConcurrentRequestsShareOnePluginRun) {
  auto token = std::string(user_entry(cluster() + "-token").at("token").as_string());
  auto runs = dir_.file("concurrent-runs");
  // The pause keeps the first run going while the other requests arrive. They have to wait for
  // that run's result instead of starting their own.
  auto plugin = dir_.write("slow",
                           "#!/bin/sh\necho run >> " + runs + "\nsleep 0.3\n" +
                               plugin_body(exec_credential("client.authentication.k8s.io/v1", {{"token", token}})),
                           true);
  auto built = client(kubeconfig({{"exec", {{"command", plugin}, {"apiVersion", "client.authentication.k8s.io/v1"}}}}));
  ASSERT_TRUE(built.has_value());
  std::vector<std::future<qm::Result<qm::kube::Response>>> pending;
  for (int i = 0; i < 4; ++i) {
    qm::kube::Request r;
    r.path = "/version";
    // Spawned without waiting in between, so the four requests overlap on the runtime's event
    // loop; run() would finish one before the next began.
    pending.push_back(boost::asio::co_spawn(qm::rt::io(), built->send(r), boost::asio::use_future));
  }
  // Collecting the four answers before the file is read makes sure that the plugin has written its
  // line.
  for (auto& p : pending) EXPECT_TRUE(p.get().has_value());
  std::ifstream in(runs);
  int count = 0;
  for (std::string line; std::getline(in, line);) ++count;
  // If requests did not share the run, the file could hold up to four lines.
  EXPECT_EQ(count, 1);
}

// One client lives through three states of the file: a stale token, the right one, and no file. It
// has to notice each change without being built again.
TEST_F(ClientAgainstSim, ReadsTheTokenFileAgainWhenItChanges) {
  auto token = std::string(user_entry(cluster() + "-token").at("token").as_string());
  auto path = dir_.write("rotating", "stale-token\n");
  auto built = client(kubeconfig({{"tokenFile", path}}));
  ASSERT_TRUE(built.has_value());
  EXPECT_APP_ERROR(request(*built, "/api/v1/namespaces"), "Unauthorized (Unauthorized)");
  dir_.write("rotating", token + "\n");
  EXPECT_TRUE(request(*built, "/api/v1/namespaces").has_value());
  // Removing the file after a successful request shows that the last good token is not used in its
  // place; the request fails and names the path.
  std::filesystem::remove(path);
  auto gone = request(*built, "/api/v1/namespaces");
  ASSERT_FALSE(gone.has_value());
  EXPECT_EQ(qm::display_app_error(gone.error()),
            "Authentication failed: failed to read token file '" + path + "': No such file or directory (os error 2)");
}

TEST_F(ClientAgainstSim, TunnelsThroughAConnectProxy) {
  // The proxy expects exactly this user and password. The URLs built below carry either these or a
  // wrong password, so both outcomes come from the same proxy.
  qm::test::ConnectProxy proxy("proxy-user:proxy-secret");
  auto port = std::to_string(sim().cluster().port);
  auto proxy_url = [&](std::string_view credentials) {
    return "http://" + std::string(credentials) + "@127.0.0.1:" + std::to_string(proxy.port());
  };
  // A name that only the proxy resolves: the client must not look it up itself.
  json::object through{{"server", "https://cluster.proxied.test:" + port},
                       {"tls-server-name", "localhost"},
                       {"proxy-url", proxy_url("proxy-user:proxy-secret")}};
  // The server name exists just for the proxy, so the certificate is checked against localhost, as
  // set in tls-server-name.
  auto built = client(kubeconfig(user_entry(cluster() + "-token"), through));
  ASSERT_TRUE(built.has_value());
  // Four requests in turn from one task: the later ones reuse the kept-alive connection, no new tunnel.
  auto answers = run(send_in_turn(*built, "/version", 4));
  ASSERT_EQ(answers.size(), 4u);
  for (const auto& answer : answers) {
    ASSERT_TRUE(answer.has_value()) << qm::display_app_error(answer.error());
    EXPECT_EQ(answer->status, 200u);
  }
  EXPECT_EQ(last_user(), "admin");
  // A single entry for four requests proves that the tunnel was reused. The entry holds the name
  // and not an address, so the client passed it on unresolved.
  EXPECT_EQ(proxy.targets(), std::vector<std::string>{"cluster.proxied.test:" + port});

  through["proxy-url"] = proxy_url("proxy-user:wrong-secret");
  auto refused = client(kubeconfig(user_entry(cluster() + "-token"), through));
  ASSERT_TRUE(refused.has_value());
  // The text names the proxy's address without the user name and password from its URL.
  EXPECT_APP_ERROR(get(*refused, "/version"),
                   "Cannot reach the API server: proxy http://127.0.0.1:" + std::to_string(proxy.port()) +
                       " refused the tunnel: 407 Proxy Authentication Required");

  // HTTPS_PROXY from the environment, but the server is on loopback: straight there.
  auto env = [&](std::string_view name) -> std::optional<std::string> {
    // Answers for one variable, so the client can learn of the proxy in no other way: this
    // kubeconfig has no proxy-url.
    if (name == "HTTPS_PROXY") return proxy_url("proxy-user:proxy-secret");
    return std::nullopt;
  };
  auto direct = client(kubeconfig(user_entry(cluster() + "-token")), {}, env);
  ASSERT_TRUE(direct.has_value());
  EXPECT_TRUE(get(*direct, "/version").has_value());
  // The two entries are the working tunnel and the refused attempt, which is recorded as well. The
  // direct request adds none, although its environment named the proxy.
  EXPECT_EQ(proxy.targets().size(), 2u);
}

}  // namespace
