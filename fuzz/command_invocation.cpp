// Invocations from the page through the command dispatch: the input's first line is the command name (any bytes;
// "#bytes " before it marks a raw-bytes payload), the rest is the payload. The core is set up as the program sets
// it up, over a kubeconfig whose one context "fuzz" points at a closed port of this machine, so cluster commands
// decode their arguments and then fail to connect. Every invocation of a known name is answered exactly once with
// a valid JSON text; every message on a channel is one too. Streams started are stopped afterwards, and a command
// that changes the settings or reloads the kubeconfigs is undone, so each input starts from the same state.
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "app/app_state.hpp"
#include "app/core.hpp"
#include "app/dispatch.hpp"
#include "app/setup.hpp"
#include "codec/json.hpp"
#include "fuzz_check.hpp"

namespace fs = std::filesystem;
using qm::fuzz::require;

namespace {

constexpr std::string_view kubeconfig = R"(apiVersion: v1
kind: Config
clusters:
- name: closed
  cluster:
    server: https://127.0.0.1:1
users:
- name: fuzz
  user:
    token: not-a-secret
contexts:
- name: fuzz
  context:
    cluster: closed
    user: fuzz
    namespace: default
current-context: fuzz
)";

void require_json(std::string_view text, const char* property) { require(qm::json_parse(text).has_value(), property); }

class Answers : public qm::seam::Reply {
 public:
  struct Record {
    std::mutex mutex;
    std::condition_variable changed;
    int answers = 0;
  };
  explicit Answers(std::shared_ptr<Record> record) : record_(std::move(record)) {}
  void resolve(std::string json) override { answer(json, false); }
  void reject(std::string json) override { answer(json, true); }

 private:
  void answer(const std::string& json, bool rejected) {
    require_json(json, "an answer is a valid JSON text");
    if (rejected) require(json.front() == '"', "a rejection is a JSON string");
    std::lock_guard lock(record_->mutex);
    ++record_->answers;
    record_->changed.notify_all();
  }
  std::shared_ptr<Record> record_;
};

class CheckingChannel : public qm::seam::Channel {
 public:
  void send(std::string json) override { require_json(json, "a channel message is a valid JSON text"); }
  bool closed() const override { return false; }
};

class Host : public qm::seam::Host {
 public:
  std::shared_ptr<qm::seam::Channel> channel(std::string_view reference, qm::seam::PageId) override {
    if (!reference.starts_with(qm::seam::channel_reference_prefix)) return nullptr;
    return std::make_shared<CheckingChannel>();
  }
  void emit(std::string_view, std::string json_payload) override {
    require_json(json_payload, "an event payload is a valid JSON text");
  }
};

struct Fixture {
  fs::path root;
  Host host;
  qm::app::Core core;
  qm::Settings settings;  // as set up, to go back to

  Fixture() {
    root = qm::fuzz::own_temporary_folder("dispatch");
    fs::create_directories(root / "home");
    std::ofstream(root / "kubeconfig") << kubeconfig;
    ::setenv("HOME", (root / "home").c_str(), 1);
    ::setenv("KUBECONFIG", (root / "kubeconfig").c_str(), 1);
    ::unsetenv("APP_SANDBOX_CONTAINER_ID");
    require(!qm::app::setup(core, host, root / "config").has_value(), "the core sets up");
    settings = core.state()->settings.copy();
  }

  // Stops every stream the input started and puts back settings and kubeconfigs.
  void reset(std::string_view command, std::uint64_t first_stream) {
    auto state = core.state();
    for (auto id = first_stream; id < state->streams.next_id(); ++id) state->streams.stop(id);
    if (command == "update_settings" || command == "grant_access" || command == "reload_contexts") {
      state->settings.replace(settings);
      require(qm::save_settings(settings, state->settings_path).has_value(), "the settings can be put back");
      qm::reload_kubeconfigs(*state);
    }
  }
};

Fixture& fixture() {
  static Fixture* instance = new Fixture;  // kept to the end: runtime tasks may still refer to it
  return *instance;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input = qm::fuzz::input_text(data, size);
  const auto line_end = input.find('\n');
  std::string_view name = input.substr(0, line_end);
  const std::string_view payload = line_end == std::string_view::npos ? "" : input.substr(line_end + 1);
  const bool bytes_payload = name.starts_with("#bytes ");
  if (bytes_payload) name.remove_prefix(7);

  Fixture& f = fixture();
  const std::uint64_t first_stream = f.core.state()->streams.next_id();
  auto record = std::make_shared<Answers::Record>();
  qm::seam::Invocation invocation{std::string(name), std::string(payload), std::make_unique<Answers>(record),
                                  bytes_payload, 1};
  const bool known = qm::app::dispatch_command(f.core, invocation);
  require(known == qm::app::is_command(name), "a name is dispatched exactly when it is a command");
  if (!known) {
    require(invocation.reply != nullptr, "an unknown command's invocation is left untouched");
    return 0;
  }
  {
    std::unique_lock lock(record->mutex);
    require(record->changed.wait_for(lock, std::chrono::seconds(20), [&] { return record->answers > 0; }),
            "every invocation is answered");
  }
  f.reset(name, first_stream);
  require(record->answers == 1, "every invocation is answered once");
  return 0;
}
