#include "app/run.hpp"

#include <openssl/ssl.h>
#include <pthread.h>

#include <exception>
#include <mutex>
#include <string>

#include "app/core.hpp"
#include "app/dispatch.hpp"
#include "app/setup.hpp"
#include "error/fatal.hpp"
#include "platform/paths.hpp"
#include "platform/process_start.hpp"
#include "runtime/timing.hpp"

namespace qm::app {

namespace {

constexpr std::size_t context_thread_stack = 8 * 1024 * 1024;

// OpenSSL 3's default library context with its default provider serves every TLS connection that brings no
// configuration of its own. Loading it twice is harmless; the first load stays.
void install_tls_default() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (OPENSSL_init_ssl(OPENSSL_INIT_LOAD_SSL_STRINGS | OPENSSL_INIT_LOAD_CRYPTO_STRINGS, nullptr) != 1) {
      fatal("unable to initialise the TLS library");
    }
  });
}

struct ThreadJob {
  const char* name;
  const std::function<void()>* job;
};

void* run_thread_job(void* argument) {
  const ThreadJob* job = static_cast<const ThreadJob*>(argument);
  // Named from inside, so that the name is in place before the job runs.
  pthread_setname_np(pthread_self(), job->name);
  try {
    (*job->job)();
  } catch (const std::exception& error) {
    fatal(std::string("unable to build the application context: ") + error.what(), detail::context_failed_status);
  } catch (...) {
    fatal("unable to build the application context", detail::context_failed_status);
  }
  return nullptr;
}

// The program's one core. Never destroyed: tasks of the runtime may still hold it while the process ends after the
// event loop. Held by a static, so that it stays reachable to the end (kept, not lost).
Core& program_core() {
  static Core* const core = new Core;
  return *core;
}

}  // namespace

namespace detail {

void run_on_thread(std::size_t stack_bytes, const char* name, const std::function<void()>& job) {
  pthread_attr_t attributes;
  bool started = pthread_attr_init(&attributes) == 0;
  if (started) {
    ThreadJob thread_job{name, &job};
    pthread_t thread;
    started = pthread_attr_setstacksize(&attributes, stack_bytes) == 0 &&
              pthread_create(&thread, &attributes, run_thread_job, &thread_job) == 0;
    pthread_attr_destroy(&attributes);
    if (started) {
      pthread_join(thread, nullptr);
      return;
    }
  }
  fatal("unable to create thread with 8MiB stack");
}

}  // namespace detail

int run(Shell& shell) {
  rt::record_launch_instant();
  // Before any thread or file exists: a failed allocation ends the process at once, the first file opened must never
  // become standard output or error, and a write to a closed socket fails instead of ending the process.
  install_fatal_new_handler();
  platform::make_standard_descriptors_valid();
  platform::ignore_sigpipe();
  platform::running_executable();  // named now, before an update can replace the file
  install_tls_default();

  shell.add_plugin(Plugin::link_opener);
  shell.add_plugin(Plugin::dialogs);
  shell.add_plugin(Plugin::updater);
  shell.add_plugin(Plugin::process);

  Core* core = &program_core();
  shell.set_setup_hook([core](seam::Host& host) { run_setup_hook(*core, host, platform::config_dir()); });
  // The updater plugin's commands reach the core only through the shell, after its permission check.
  shell.set_command_handler([core](seam::Invocation& invocation) {
    return dispatch_command(*core, invocation) || dispatch_updater_command(*core, invocation);
  });

  std::unique_ptr<AppContext> context;
  detail::run_on_thread(context_thread_stack, "context-build", [&shell, &context] { context = shell.build_context(); });

  return shell.run(std::move(context));
}

}  // namespace qm::app
