/*
 * Runs the simulator as a node child process and talks to it over HTTP. The constructor spawns it
 * with pipes on its stdin and stdout, waits for one JSON line and takes the kubeconfig path, the
 * control address and the clusters from it. After that the calls for logs, faults and switches go
 * through control, which opens a new connection per call. The open stdin pipe and the process id
 * are the state that stop gives up.
 */
#include "support/sim.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "codec/yaml.hpp"

extern char** environ;

namespace qm::test {
namespace json = boost::json;
namespace http = boost::beast::http;
using tcp = boost::asio::ip::tcp;

namespace {

constexpr auto kStartTimeout = std::chrono::seconds(60);

[[noreturn]] void fail(const std::string& what) { throw std::runtime_error("simulator: " + what); }

std::string sim_main() { return std::string(QM_SOURCE_DIR) + "/sim/dist/src/main.js"; }

// Reads the one JSON line the simulator prints once it listens.
std::string read_first_line(int fd) {
  // Polling before each one-byte read keeps the deadline in force even when half a line has
  // arrived.
  std::string line;
  auto deadline = std::chrono::steady_clock::now() + kStartTimeout;
  for (;;) {
    // Recomputed from the fixed deadline each round, so interrupted polls and slow output do not
    // extend the 60 s. A poll that times out loops back to this check.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) fail("no start line within 60 s");
    pollfd p{fd, POLLIN, 0};
    int ready = ::poll(&p, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) continue;
    char c;
    ssize_t n = ::read(fd, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    // Zero means end of file, which can be seen here because the constructor has closed its own
    // copy of the pipe's write end.
    if (n <= 0) fail("exited before it printed its start line (is sim/ built? run: cd sim && npm run build)");
    if (c == '\n') return line;
    line += c;
  }
}

// A missing key and a value that is not a string both give an empty string.
std::string text(const json::object& o, std::string_view key) {
  auto it = o.find(key);
  return it != o.end() && it->value().is_string() ? std::string(it->value().get_string()) : std::string();
}

}  // namespace

Sim::Sim(std::vector<std::string> options) {
  int in[2], out[2];
  // Close-on-exec keeps the child from inheriting the parent's ends; holding the write end of its
  // own stdin, it would never see that close. The copies made by dup2 as 0 and 1 stay open.
  if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) fail("pipe failed");
  std::vector<std::string> args{"node", sim_main()};
  args.insert(args.end(), options.begin(), options.end());
  // These pointers refer to the strings in args, which must not change until the spawn is done.
  // The list has to end with a null pointer.
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  int rc = posix_spawnp(&pid_, "node", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(in[0]);
  ::close(out[1]);
  stdin_fd_ = in[1];  // the simulator stops when this closes, even if this process dies without cleaning up
  // posix_spawnp returns the error number itself, so the text comes from rc and not from errno.
  if (rc != 0) {
    ::close(out[0]);
    fail("cannot start node: " + std::string(std::strerror(rc)));
  }
  std::string line;
  try {
    line = read_first_line(out[0]);
  } catch (...) {
    ::close(out[0]);
    // The destructor does not run for an object whose constructor throws, so the child is stopped
    // here.
    stop();
    throw;
  }
  ::close(out[0]);
  auto started = json::parse(line).as_object();
  kubeconfig_path_ = text(started, "kubeconfig");
  control_url_ = text(started, "control");
  for (const auto& c : started.at("clusters").as_array()) {
    const auto& o = c.as_object();
    SimCluster cluster{
        text(o, "name"), static_cast<int>(o.at("port").to_number<int64_t>()), text(o, "server"), text(o, "ca"), {}};
    for (const auto& ctx : o.at("contexts").as_array()) cluster.contexts.emplace_back(ctx.as_string());
    clusters_.push_back(std::move(cluster));
  }
}

Sim::~Sim() { stop(); }

void Sim::stop() {
  // The exchange leaves -1 behind, so a second call closes nothing.
  if (stdin_fd_ >= 0) ::close(std::exchange(stdin_fd_, -1));
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    int status;
    // Waits until the child is gone and collects it, so no zombie remains; a wait interrupted by a
    // signal is repeated. Clearing pid_ afterwards prevents signalling a number the system may
    // have reused.
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
  }
}

// Reads the file anew on each call and uses its first YAML document, which must be an object.
json::object Sim::kubeconfig() const {
  std::ifstream in(kubeconfig_path_);
  std::stringstream content;
  content << in.rdbuf();
  auto documents = qm::yaml_read_documents(content.str());
  if (!documents || documents->empty() || !documents->front().is_object()) fail("cannot read its kubeconfig");
  return documents->front().as_object();
}

json::value Sim::control(std::string_view method, std::string_view path, const json::value& body) {
  // control_url_ is "http://127.0.0.1:{port}"
  auto colon = control_url_.rfind(':');
  std::string port = control_url_.substr(colon + 1);
  boost::asio::io_context io;
  tcp::resolver resolver(io);
  tcp::socket socket(io);
  boost::asio::connect(socket, resolver.resolve("127.0.0.1", port));
  http::request<http::string_body> request(http::string_to_verb(method), std::string(path), 11);
  request.set(http::field::host, "127.0.0.1:" + port);
  // A null value stands for a request without a body.
  if (!body.is_null()) {
    request.set(http::field::content_type, "application/json");
    request.body() = json::serialize(body);
  }
  // Sets the Content-Length from the body, so it has to follow the assignment above.
  request.prepare_payload();
  http::write(socket, request);
  boost::beast::flat_buffer buffer;
  http::response<http::string_body> response;
  http::read(socket, buffer, response);
  // Integer division accepts 200 to 299: 204 gives 2, 404 gives 4.
  if (response.result_int() / 100 != 2)
    fail(std::string(method) + " " + std::string(path) + " answered " + std::to_string(response.result_int()) + ": " +
         response.body());
  // An empty answer becomes JSON null, since parsing empty text would throw.
  if (response.body().empty()) return nullptr;
  return json::parse(response.body());
}

json::array Sim::request_log(std::string_view cluster) {
  auto answer = control("GET", "/clusters/" + std::string(cluster) + "/log");
  return answer.as_object().at("entries").as_array();
}

void Sim::clear_request_log(std::string_view cluster) {
  control("DELETE", "/clusters/" + std::string(cluster) + "/log");
}

std::string Sim::arm_fault(std::string_view cluster, const json::object& fault) {
  auto answer = control("POST", "/clusters/" + std::string(cluster) + "/faults", fault);
  const auto& id = answer.as_object().at("id");
  // A string id is returned without quotes; another kind is serialized, so the number 7 becomes
  // "7".
  return id.is_string() ? std::string(id.as_string()) : json::serialize(id);
}

void Sim::set_switches(std::string_view cluster, const json::object& switches) {
  control("PATCH", "/clusters/" + std::string(cluster) + "/switches", switches);
}

}  // namespace qm::test
