/*
 * Starts the GTK shell with the command line; run() supplies the exit status.
 */
#include "app/run.hpp"
#include "shell/shell.hpp"

int main(int argc, char** argv) {
  qm::shell::GtkShell shell(argc, argv);
  return qm::app::run(shell);
}
