#include <pthread.h>

#include "error/fatal.hpp"
#include "shell/shell.hpp"

namespace {

// Start-up until the core's `run` is in place: the shell with its four plugins, the context built on a thread with
// an 8 MiB stack, then the event loop.
std::unique_ptr<qm::app::AppContext> build_context(qm::shell::GtkShell& shell) {
  struct Job {
    qm::shell::GtkShell* shell;
    std::unique_ptr<qm::app::AppContext> context;
  } job{&shell, nullptr};
  pthread_attr_t attributes;
  pthread_t thread;
  auto body = [](void* data) -> void* {
    auto* job = static_cast<Job*>(data);
    job->context = job->shell->build_context();
    return nullptr;
  };
  if (pthread_attr_init(&attributes) != 0 || pthread_attr_setstacksize(&attributes, 8 * 1024 * 1024) != 0 ||
      pthread_create(&thread, &attributes, body, &job) != 0) {
    qm::fatal("unable to create thread with 8MiB stack");
  }
  pthread_join(thread, nullptr);
  return std::move(job.context);
}

}  // namespace

int main(int argc, char** argv) {
  qm::shell::GtkShell shell(argc, argv);
  for (auto plugin : {qm::app::Plugin::link_opener, qm::app::Plugin::dialogs, qm::app::Plugin::updater,
                      qm::app::Plugin::process}) {
    shell.add_plugin(plugin);
  }
  return shell.run(build_context(shell));
}
