#pragma once
// The desktop shell: one GTK window "main" showing the embedded page, the bridge to native code and the plugin
// commands. It knows nothing of Kubernetes: the core configures it through app/shell.hpp and reaches the page
// through app/host.hpp.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/shell_interface.hpp"
#include "package/package.hpp"

namespace qm::shell {

// The command-line flag that lets WebKitWebDriver drive the program (end-to-end tests only).
inline constexpr std::string_view automation_flag = "--automation";

// The application context: the package's configuration and embedded page.
struct PackageContext final : app::AppContext {
  package::Context package;
};

class GtkShell final : public app::Shell {
 public:
  GtkShell(int argc, char** argv);

  void add_plugin(app::Plugin plugin) override;
  void set_setup_hook(app::SetupHook hook) override;
  void set_command_handler(app::CommandHandler handler) override;
  std::unique_ptr<app::AppContext> build_context() override;
  int run(std::unique_ptr<app::AppContext> context) override;

 private:
  int argc_;
  char** argv_;
  std::vector<app::Plugin> plugins_;
  app::SetupHook setup_hook_;
  app::CommandHandler command_handler_;
};

}  // namespace qm::shell
