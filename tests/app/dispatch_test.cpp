/*
 * Sends hand-made invocations through dispatch_command and checks the answers: unknown names,
 * argument decoding, commands sent before a state exists, and commands that read or change
 * contexts and settings. The fixture gives each test its own folder, environment, fake host and
 * core. A test calls set_up_state when it needs a registered state, sends a command, and reads the
 * Recorded object that the fake reply fills in. Answers may arrive on another thread, so a test
 * waits for the answer before it reads the record. Commands within one test share one core, so
 * their order matters.
 */
#include "app/dispatch.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "app/app_state.hpp"
#include "app/setup.hpp"
#include "fakes.hpp"
#include "support/scoped_environment.hpp"

namespace qm::app {
namespace {

namespace fs = std::filesystem;
using testing::FakeHost;
using testing::make_invocation;
using testing::Recorded;
using testing::rejection_text;

// A kubeconfig with one context, and a second file that is not YAML: the report holds a context and an error line.
constexpr const char* good_kubeconfig = R"(apiVersion: v1
kind: Config
clusters:
- name: sim
  cluster:
    server: https://127.0.0.1:6443
users:
- name: admin
  user:
    token: abc
contexts:
- name: sim-a
  context:
    cluster: sim
    user: admin
    namespace: web
current-context: sim-a
)";

// Parent folders come first because an output stream does not create them. The stream is a
// temporary that closes at the end of its statement, so a command sent afterwards reads the
// complete text.
void write_file(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// The process environment of one test: a home of its own (no real kubeconfig is read) and a KUBECONFIG naming a
// good and a broken file.
void use_test_environment(test::ScopedEnvironment& environment, const fs::path& root) {
  environment.set("HOME", (root / "home").string());
  // The colon is the list separator of KUBECONFIG on Unix. Only the paths are set here; the
  // fixture's constructor writes the two files afterwards.
  environment.set("KUBECONFIG", (root / "good.yaml").string() + ":" + (root / "broken.yaml").string());
  environment.unset("XDG_CONFIG_HOME");
  // The environment command answers sandboxed false only while this variable is unset, so a value
  // inherited from the calling shell must not leak in.
  environment.unset("APP_SANDBOX_CONTAINER_ID");
}

// Holds everything one test needs. Members are destroyed in reverse order, so core_ goes before
// the host_ that setup handed to it, and the environment is still the test's own while both are
// torn down.
class Dispatch : public ::testing::Test {
 protected:
  // The folder name joins the process id and the test name, as in dispatch-4242-FailedSave, so
  // tests running at the same time in separate processes do not share files.
  Dispatch()
      : root_(fs::path(::testing::TempDir()) / ("dispatch-" + std::to_string(::getpid()) + "-" +
                                                ::testing::UnitTest::GetInstance()->current_test_info()->name())) {
    // Process ids get reused, so a folder left by an interrupted run could otherwise bring in old
    // settings or kubeconfigs.
    fs::remove_all(root_);
    use_test_environment(environment_, root_);
    write_file(root_ / "good.yaml", good_kubeconfig);
    // The opening bracket is never closed, which makes this a YAML syntax error rather than a
    // valid but empty config.
    write_file(root_ / "broken.yaml", "clusters: [\n");
  }
  ~Dispatch() override { fs::remove_all(root_); }

  // Kept out of the constructor because some tests dispatch before a state exists and another
  // first puts a file where the configuration folder would be. A failed assertion leaves only this
  // helper, not the calling test.
  void set_up_state() { ASSERT_EQ(setup(core_, host_, root_ / "config"), std::nullopt); }

  // Dispatches one invocation and waits for its answer; "unknown" when the name was not a command.
  std::shared_ptr<Recorded> call(std::string name, std::string payload, bool bytes = false) {
    auto [invocation, record] = make_invocation(std::move(name), std::move(payload), bytes);
    // Returns a null pointer for an unknown name. For a known one the wait takes the record's
    // mutex, and the reply fills in all fields under that same mutex, so callers can read the
    // first answer without locking.
    if (!dispatch_command(core_, invocation)) return nullptr;
    EXPECT_TRUE(record->wait_answered());
    return record;
  }

  fs::path root_;
  test::ScopedEnvironment environment_;
  FakeHost host_;
  Core core_;
};

// The four outcomes a case can ask for. With decoded, the arguments must pass but the command
// itself may then succeed or fail, since the contexts named in the table need not be reachable.
enum class Expect { unknown, resolves, rejects, decoded };

struct Case {
  const char* description;
  std::string name;
  std::string payload;
  Expect expect;
  // Compared exactly for resolves and rejects; the unknown and decoded branches do not look at it.
  std::string text = {};  // the resolved JSON or the rejection text
  bool bytes_payload = false;
};

// Runs a table of invocations against a single core. A new case that changes the settings would
// alter what later get_settings cases answer; the update_settings cases here are all rejected, so
// the defaults stay.
TEST_F(Dispatch, MatchesNamesDecodesArgumentsAndAnswersOnce) {
  set_up_state();
  // The numeric cases sit outside their target types: 70000 exceeds the u16 maximum of 65535, -1
  // is below the u64 range, and 9223372036854775808 is 2^63, one more than an i64 can hold. A kind
  // may be an array in the order group, version, kind, plural, namespaced, or an object with those
  // keys. When several keys are missing, the rejection names one: get_object without context and
  // name reports context.
  const Case cases[] = {
      {"a name that differs only in case is unknown", "Scale", "{}", Expect::unknown, ""},
      {"a trailing space makes a name unknown", "scale ", "{}", Expect::unknown, ""},
      {"a prefix of a command is unknown", "get_obj", "{}", Expect::unknown, ""},
      {"a command with something appended is unknown", "get_objects", "{}", Expect::unknown, ""},
      {"the empty name is unknown", "", "{}", Expect::unknown, ""},
      {"a name longer than every command is unknown", "cluster_summary_now", "{}", Expect::unknown, ""},
      {"get_settings answers the settings of the file, here the defaults", "get_settings", "{}", Expect::resolves,
       R"({"extraKubeconfigs":[],"scanKubeDir":true,"bookmarks":{}})"},
      {"an extra, unknown argument is ignored", "get_settings", R"({"verbose":true})", Expect::resolves,
       R"({"extraKubeconfigs":[],"scanKubeDir":true,"bookmarks":{}})"},
      {"a command without arguments accepts a bytes payload", "get_settings", "\xff", Expect::resolves,
       R"({"extraKubeconfigs":[],"scanKubeDir":true,"bookmarks":{}})", true},
      {"discover without refresh is decoded", "discover", R"({"context":"sim-a"})", Expect::decoded, ""},
      {"discover with refresh null is decoded", "discover", R"({"context":"sim-a","refresh":null})", Expect::decoded,
       ""},
      {"watch_start with namespace null is decoded", "watch_start",
       R"({"context":"sim-a","kind":["","v1","Pod","pods",true],"namespace":null,"onEvent":"qm-channel:1"})",
       Expect::decoded, ""},
      {"watch_start with a channel text that is not a reference", "watch_start",
       R"({"context":"sim-a","kind":["","v1","Pod","pods",true],"onEvent":"channel-1"})", Expect::rejects,
       "invalid channel value `channel-1`, expected a string in the `qm-channel:ID` format"},
      {"scale with a fractional replica count", "scale",
       R"({"context":"c","kind":["apps","v1","Deployment","deployments",true],"name":"web","replicas":2.5})",
       Expect::rejects,
       "invalid args `replicas` for command `scale`: invalid type: floating point `2.5`, expected i32"},
      {"scale with the replica count as a text", "scale",
       R"({"context":"c","kind":["apps","v1","Deployment","deployments",true],"name":"web","replicas":"2"})",
       Expect::rejects, "invalid args `replicas` for command `scale`: invalid type: string \"2\", expected i32"},
      {"scale without context", "scale", R"({"replicas":2})", Expect::rejects,
       "invalid args `context` for command `scale`: command scale missing required key context"},
      {"exec_resize with 70000 columns", "exec_resize", R"({"id":1,"cols":70000,"rows":40})", Expect::rejects,
       "invalid args `cols` for command `exec_resize`: invalid value: integer `70000`, expected u16"},
      {"a KindRef object without verbs is accepted", "get_object",
       R"({"context":"c","kind":{"group":"","version":"v1","kind":"Pod","plural":"pods","namespaced":true},"name":"p"})",
       Expect::decoded, ""},
      {"a KindRef object without group is rejected", "get_object",
       R"({"context":"c","kind":{"version":"v1","kind":"Pod","plural":"pods","namespaced":true},"name":"p"})",
       Expect::rejects, "invalid args `kind` for command `get_object`: missing field `group`"},
      {"get_object without context and name reports context", "get_object", R"({"kind":["","v1","Pod","pods",true]})",
       Expect::rejects,
       "invalid args `context` for command `get_object`: command get_object missing required key context"},
      {"grant_access with a bytes payload", "grant_access", "\x01", Expect::rejects,
       "invalid args `path` for command `grant_access`: command grant_access expected a value for key path but the "
       "IPC call used a bytes payload",
       true},
      {"update_settings with a number", "update_settings", R"({"settings":5})", Expect::rejects,
       "invalid args `settings` for command `update_settings`: invalid type: integer `5`, expected struct Settings"},
      {"update_settings with an array of four", "update_settings", R"({"settings":[[],true,{},1]})", Expect::rejects,
       "invalid args `settings` for command `update_settings`: invalid length 4, expected fewer elements in array"},
      {"stream_stop with a negative id", "stream_stop", R"({"id":-1})", Expect::rejects,
       "invalid args `id` for command `stream_stop`: invalid value: integer `-1`, expected u64"},
      {"exec_input without data", "exec_input", R"({"id":1})", Expect::rejects,
       "invalid args `data` for command `exec_input`: command exec_input missing required key data"},
      {"pod_history with seconds beyond 64 bits", "pod_history",
       R"({"context":"c","namespace":"n","name":"p","seconds":9223372036854775808})", Expect::rejects,
       "invalid args `seconds` for command `pod_history`: invalid value: integer `9223372036854775808`, expected "
       "i64"},
      {"portforward_start with the port as a text", "portforward_start",
       R"({"context":"c","namespace":"n","kind":"Pod","name":"p","port":"80"})", Expect::rejects,
       "invalid args `port` for command `portforward_start`: invalid type: string \"80\", expected u16"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.description);
    auto [invocation, record] = make_invocation(c.name, c.payload, c.bytes_payload);
    bool known = dispatch_command(core_, invocation);
    if (c.expect == Expect::unknown) {
      EXPECT_FALSE(known);
      // Left for the shell to reject with "Command {} not found": nothing answered, nothing taken.
      EXPECT_EQ(invocation.name, c.name);
      // The reply is owned by the invocation, so a pointer that is still set shows that the
      // dispatcher did not move it out and the caller can still answer.
      EXPECT_NE(invocation.reply, nullptr);
      EXPECT_EQ(record->answers, 0);
      continue;
    }
    // These assertions end the whole test, not just this case, because the code below needs an
    // answer to examine.
    ASSERT_TRUE(known);
    ASSERT_TRUE(record->wait_answered());
    // Guards against a further answer arriving from another thread while the fields are being
    // compared.
    std::lock_guard lock(record->mutex);
    EXPECT_EQ(record->answers, 1);
    switch (c.expect) {
      case Expect::resolves:
        EXPECT_TRUE(record->resolved) << record->json;
        EXPECT_EQ(record->json, c.text);
        break;
      case Expect::rejects:
        EXPECT_FALSE(record->resolved) << record->json;
        // A rejection is stored as a JSON string, with quotes and escapes, so it is parsed back
        // before comparing with the plain text of the case.
        EXPECT_EQ(rejection_text(*record), c.text);
        break;
      default:  // decoded: whatever the body answers, it is no argument rejection
        // Works for both outcomes: if the command resolved with an object, rejection_text returns
        // a text starting with "not a JSON string", which matches neither prefix.
        EXPECT_FALSE(rejection_text(*record).starts_with("invalid args")) << record->json;
        EXPECT_FALSE(rejection_text(*record).starts_with("invalid channel")) << record->json;
        break;
    }
  }
}

// Shows that a rejection for undecodable arguments can come from a task. Dispatching still returns
// true, because that result tells whether the name is known, not whether the arguments are valid.
TEST_F(Dispatch, TaskCommandWithBadArgumentsIsAnsweredByItsTask) {
  set_up_state();
  auto [invocation, record] = make_invocation("set_cordon", R"({"context":"c","name":"node-1","cordon":"yes"})");
  ASSERT_TRUE(dispatch_command(core_, invocation));
  ASSERT_TRUE(record->wait_answered());
  std::lock_guard lock(record->mutex);
  EXPECT_EQ(rejection_text(*record),
            "invalid args `cordon` for command `set_cordon`: invalid type: string \"yes\", expected a boolean");
  // The reply stores the id of the thread that called it, so a differing id proves the answer did
  // not come from inside dispatch_command on the test's thread.
  EXPECT_NE(record->thread, std::this_thread::get_id());
}

// Leaves out set_up_state on purpose. The commands are still recognised and answered; the missing
// state turns into a rejection that names the command.
TEST_F(Dispatch, NoCommandIsServedBeforeTheStateIsRegistered) {
  for (const char* name : {"list_contexts", "cluster_summary"}) {
    SCOPED_TRACE(name);
    std::shared_ptr<Recorded> record = call(name, R"({"context":"sim-a"})");
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(rejection_text(*record), std::string("state not managed for field `state` on command `") + name +
                                           "`. You must call `.manage()` before using this command");
  }
}

TEST_F(Dispatch, EnvironmentNeedsNoStateAndNamesKubeDirEvenWhenMissing) {
  std::shared_ptr<Recorded> record = call("environment", "{}");
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->json, R"({"sandboxed":false,"kubeDir":")" + (root_ / "home" / ".kube").string() + "\"}");
  // Computing the path must not create it: neither the home folder nor .kube exists after the
  // call.
  EXPECT_FALSE(fs::exists(root_ / "home"));

  ::setenv("APP_SANDBOX_CONTAINER_ID", "", 1);
  // The same core now answers differently, so the variable is read again on each call and not
  // remembered from the first one.
  record = call("environment", "{}");
  EXPECT_EQ(record->json, R"({"sandboxed":true,"kubeDir":")" + (root_ / "home" / ".kube").string() + "\"}");
}

TEST_F(Dispatch, ListContextsAnswersTheLastLoadWithoutReadingFiles) {
  set_up_state();
  std::shared_ptr<Recorded> loaded = call("list_contexts", "{}");
  ASSERT_TRUE(loaded->resolved) << loaded->json;
  EXPECT_NE(loaded->json.find("\"sim-a\""), std::string::npos) << loaded->json;
  EXPECT_NE(loaded->json.find("broken.yaml"), std::string::npos) << loaded->json;

  // The files change; the stored report does not until a reload reads them again.
  fs::remove(root_ / "good.yaml");
  // Were the files read again here, sim-a would be missing, because good.yaml is already deleted.
  EXPECT_EQ(call("list_contexts", "{}")->json, loaded->json);
  std::shared_ptr<Recorded> reloaded = call("reload_contexts", "{}");
  ASSERT_TRUE(reloaded->resolved) << reloaded->json;
  EXPECT_EQ(reloaded->json.find("\"sim-a\""), std::string::npos) << reloaded->json;
  // The reload also replaces the stored report, so a later list gives the same text as the reload
  // did.
  EXPECT_EQ(call("list_contexts", "{}")->json, reloaded->json);
}

TEST_F(Dispatch, SettingsCommandsChangeTheSettingsAndAnswerTheNewReport) {
  set_up_state();
  // Replaces the first sim-a, which is the name of the context entry. The current-context line
  // further down keeps sim-a.
  write_file(root_ / "extra.yaml",
             std::string(good_kubeconfig).replace(std::string(good_kubeconfig).find("sim-a"), 5, "sim-b"));
  std::shared_ptr<Recorded> granted = call("grant_access", R"({"path":")" + (root_ / "extra.yaml").string() + "\"}");
  ASSERT_TRUE(granted->resolved) << granted->json;
  EXPECT_NE(granted->json.find("extra.yaml"), std::string::npos) << granted->json;
  EXPECT_EQ(call("get_settings", "{}")->json,
            R"({"extraKubeconfigs":[")" + (root_ / "extra.yaml").string() + R"("],"scanKubeDir":true,"bookmarks":{}})");

  // The settings are replaced as a whole, not merged: extraKubeconfigs is left out here, so the
  // path granted above disappears. Bookmarks sent as b, a come back as a, b, in key order.
  std::shared_ptr<Recorded> updated =
      call("update_settings", R"({"settings":{"scanKubeDir":false,"bookmarks":{"b":"2","a":"1"}}})");
  ASSERT_TRUE(updated->resolved) << updated->json;
  EXPECT_EQ(updated->json.find("extra.yaml"), std::string::npos) << updated->json;
  EXPECT_EQ(call("get_settings", "{}")->json,
            R"({"extraKubeconfigs":[],"scanKubeDir":false,"bookmarks":{"a":"1","b":"2"}})");
  // The file lies under the folder passed to setup, and its parent folders are created by saving,
  // not by the test.
  EXPECT_TRUE(fs::exists(root_ / "config" / "com.quillmarsh.app" / "settings.json"));
}

TEST_F(Dispatch, FailedSaveRejectsWithTheErrorTextAndKeepsTheNewSettings) {
  // The configuration folder is a file: the settings folder cannot be created under it.
  write_file(root_ / "config", "not a folder");
  // Succeeds even though the configuration path is a plain file, because setup only computes the
  // settings path.
  set_up_state();
  std::shared_ptr<Recorded> updated = call("update_settings", R"({"settings":{"scanKubeDir":false}})");
  EXPECT_FALSE(updated->resolved);
  // Error 20 is ENOTDIR on Linux, the result of using a plain file as a folder in a path.
  EXPECT_NE(rejection_text(*updated).find("(os error 20)"), std::string::npos) << updated->json;
  // The new value is already in memory when saving fails and is not rolled back: scanKubeDir stays
  // false although the command was rejected.
  EXPECT_EQ(call("get_settings", "{}")->json, R"({"extraKubeconfigs":[],"scanKubeDir":false,"bookmarks":{}})");
}

}  // namespace
}  // namespace qm::app
