/*
 * Checks how run configures a shell and how setup registers the state, using a shell that has no
 * window. FakeShell writes down each configuration step, and its run method sends get_settings
 * once before and once after calling the setup hook. The Setup tests call setup directly with a
 * core and a fake host. The death tests run their statement in a child process and check its exit
 * status and error output, because those paths end the process.
 */
#include "app/run.hpp"

#include <gtest/gtest.h>
#include <pthread.h>

#include <cstddef>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <thread>

#include "app/app_state.hpp"
#include "app/setup.hpp"
#include "error/app_error.hpp"
#include "fakes.hpp"
#include "support/sanitizers.hpp"

namespace qm::app {
namespace {

namespace fs = std::filesystem;

// Carries nothing; the tests only need an object whose address can be recognised again.
class TestContext : public AppContext {};

// A shell without a window: records how `run` configures it, and in its "event loop" delivers a command before and
// after the setup hook, as a real shell never would, to show that only the hook opens the door.
class FakeShell : public Shell {
 public:
  void add_plugin(Plugin plugin) override { plugins.push_back(plugin); }
  void set_setup_hook(SetupHook hook) override {
    setup_hook = std::move(hook);
    steps.push_back("setup hook");
  }
  void set_command_handler(CommandHandler handler) override {
    command_handler = std::move(handler);
    steps.push_back("command handler");
  }
  // Records facts about the thread it is called on, so the test can tell that run used a separate,
  // named thread with a large stack.
  std::unique_ptr<AppContext> build_context() override {
    steps.push_back("build context");
    context_thread = std::this_thread::get_id();
    pthread_attr_t attributes;
    // Fills the attributes with the actual values of the running thread, and they must be
    // destroyed afterwards to release what the call allocated.
    pthread_getattr_np(pthread_self(), &attributes);
    pthread_attr_getstacksize(&attributes, &context_stack);
    pthread_attr_destroy(&attributes);
    // Linux limits a thread name to 16 bytes including the terminating zero; "context-build" takes
    // 14.
    char name[16] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    context_thread_name = name;
    auto context = std::make_unique<TestContext>();
    // Kept only to compare addresses in run. The context belongs to the returned pointer, so this
    // one must not be dereferenced later.
    built = context.get();
    return context;
  }
  int run(std::unique_ptr<AppContext> context) override {
    steps.push_back("run");
    ran_with_built_context = context.get() == built;
    before_setup = deliver("get_settings");
    setup_hook(host);
    after_setup = deliver("get_settings");
    // An arbitrary status that run must hand back to its caller unchanged.
    return 7;
  }

  // Does not wait for the answer. The test reads both records right after run returns, so it
  // relies on get_settings having answered by then.
  std::shared_ptr<testing::Recorded> deliver(std::string name) {
    auto [invocation, record] = testing::make_invocation(std::move(name), "{}");
    EXPECT_TRUE(command_handler(invocation));
    return record;
  }

  std::vector<Plugin> plugins;
  std::vector<std::string> steps;
  SetupHook setup_hook;
  CommandHandler command_handler;
  std::thread::id context_thread;
  std::size_t context_stack = 0;
  std::string context_thread_name;
  AppContext* built = nullptr;
  bool ran_with_built_context = false;
  std::shared_ptr<testing::Recorded> before_setup, after_setup;
  testing::FakeHost host;
};

// The expected steps show the order run must keep: hook and handler are installed before the
// context is built, and the event loop starts last.
TEST(Run, ConfiguresTheShellBuildsTheContextOnItsOwnThreadAndServesOnlyAfterSetup) {
  fs::path config = fs::path(::testing::TempDir()) / ("run-config-" + std::to_string(::getpid()));
  // Clears leftovers, so that the folder check at the end can only fail because of this run.
  fs::remove_all(config);
  ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
  FakeShell shell;
  EXPECT_EQ(run(shell), 7);

  EXPECT_EQ(shell.plugins,
            (std::vector<Plugin>{Plugin::link_opener, Plugin::dialogs, Plugin::updater, Plugin::process}));
  EXPECT_EQ(shell.steps, (std::vector<std::string>{"setup hook", "command handler", "build context", "run"}));
  EXPECT_NE(shell.context_thread, std::this_thread::get_id());
  // The bound is 8 MiB, or 8388608 bytes. It is a minimum because the system may round a stack
  // size up.
  EXPECT_GE(shell.context_stack, 8u * 1024 * 1024);
  EXPECT_EQ(shell.context_thread_name, "context-build");
  EXPECT_TRUE(shell.ran_with_built_context);

  EXPECT_EQ(testing::rejection_text(*shell.before_setup),
            "state not managed for field `state` on command `get_settings`. You must call `.manage()` before using "
            "this command");
  ASSERT_TRUE(shell.after_setup->resolved) << shell.after_setup->json;
  EXPECT_EQ(shell.after_setup->json, R"({"extraKubeconfigs":[],"scanKubeDir":true,"bookmarks":{}})");
  // The settings path is only computed: start-up creates no folder.
  EXPECT_FALSE(fs::exists(config));
  ::unsetenv("XDG_CONFIG_HOME");
}

// Success is an empty optional; a failure would carry its text.
TEST(Setup, ComputesTheSettingsPathWithoutCreatingTheFolder) {
  fs::path config = fs::path(::testing::TempDir()) / ("setup-config-" + std::to_string(::getpid()));
  fs::remove_all(config);
  Core core;
  testing::FakeHost host;
  ASSERT_EQ(setup(core, host, config), std::nullopt);
  ASSERT_NE(core.state(), nullptr);
  EXPECT_EQ(core.state()->settings_path, config / "com.quillmarsh.app" / "settings.json");
  EXPECT_EQ(core.host(), &host);
  // The streams announce a change of the forward list to the same host.
  core.state()->streams.announce_forwards_changed();
  EXPECT_EQ(host.events().size(), 1u);
  EXPECT_FALSE(fs::exists(config));
}

// The second call also reports success, so a caller cannot tell from the result that its path was
// ignored. Comparing the pointers shows that the state object itself was kept, not rebuilt.
TEST(Setup, SecondStateIsDroppedAndTheFirstStays) {
  fs::path config = fs::path(::testing::TempDir()) / ("setup-twice-" + std::to_string(::getpid()));
  Core core;
  testing::FakeHost host;
  ASSERT_EQ(setup(core, host, config / "first"), std::nullopt);
  std::shared_ptr<AppState> first = core.state();
  ASSERT_EQ(setup(core, host, config / "second"), std::nullopt);
  EXPECT_EQ(core.state(), first);
  EXPECT_EQ(core.state()->settings_path, config / "first" / "com.quillmarsh.app" / "settings.json");
}

// The underlying error "no home" is replaced by the fixed text "unknown path", and the core stays
// without a state.
TEST(Setup, UnknownPathRegistersNothing) {
  Core core;
  testing::FakeHost host;
  EXPECT_EQ(setup(core, host, Result<fs::path>(AppError::other("no home"))), "unknown path");
  EXPECT_EQ(core.state(), nullptr);
}

// Status 134 is 128 plus 6, the shell convention for SIGABRT, but ExitedWithCode demands a normal
// exit with that number, not death by the signal.
TEST(SetupDeathTest, UnknownPathEndsTheProcessWithTheSetupFailure) {
  EXPECT_EXIT(
      {
        Core core;
        testing::FakeHost host;
        run_setup_hook(core, host, Result<fs::path>(AppError::other("no home")));
      },
      ::testing::ExitedWithCode(134), "^Failed to setup app: error encountered during setup hook: unknown path\n$");
}

// Once run has begun, a failed allocation ends the process at once with its message instead of throwing.
TEST(RunDeathTest, AFailedAllocationEndsTheProcess) {
  if (test::address_sanitizer) {
    GTEST_SKIP() << "AddressSanitizer's operator new reports a failed allocation itself and never calls the handler";
  }
  // Read at run time: a constant this large is refused by the compiler.
  volatile std::size_t size = std::size_t{1} << 62;
  // FakeShell returns from run, so the allocation happens afterwards and shows that the handler
  // remains installed. The request is 2^62 bytes, far more than a process can map. Printing the
  // pointer keeps the allocation from being optimised away.
  EXPECT_EXIT(
      {
        FakeShell shell;
        run(shell);
        auto* p = new char[size];
        std::fprintf(stderr, "allocated %p\n", static_cast<void*>(p));
      },
      ::testing::ExitedWithCode(134), "memory allocation failed");
}

// A shell whose application context cannot be built.
class ContextlessShell : public FakeShell {
 public:
  // Throws on the thread that builds the context, so the failure has to be dealt with there or
  // carried back to run.
  std::unique_ptr<AppContext> build_context() override { throw std::runtime_error("no embedded front end"); }
};

// The exception's own text must appear after the prefix, and the status is 101 here, unlike the
// 134 of the other fatal paths.
TEST(RunDeathTest, AContextThatCannotBeBuiltEndsTheProcessWithStatus101) {
  EXPECT_EXIT(
      {
        ContextlessShell shell;
        run(shell);
      },
      ::testing::ExitedWithCode(101), "^unable to build the application context: no embedded front end\n$");
}

// A stack of 2^62 bytes cannot be mapped, so thread creation fails and the empty function is not
// run. The message keeps its 8MiB wording whatever size was requested here.
TEST(RunDeathTest, ThreadThatCannotStartEndsTheProcess) {
  EXPECT_EXIT(detail::run_on_thread(std::size_t{1} << 62, "context-build", [] {}), ::testing::ExitedWithCode(134),
              "^unable to create thread with 8MiB stack\n$");
}

}  // namespace
}  // namespace qm::app
