#include "shell/shell.hpp"

int main(int argc, char** argv) {
  qm::package::Context context = qm::shell::build_context_on_thread();
  return qm::shell::run(argc, argv, context, qm::shell::Handlers{});
}
