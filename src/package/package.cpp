/*
 * Assembles the fixed configuration for the window shell from constant texts, the embedded files
 * and a policy built from the script hashes. The context owns its strings but only refers to the
 * command and prefix lists, which can be spans because those arrays live as long as the process.
 */
#include "package/package.hpp"

namespace qm::package {
namespace {

constexpr std::string_view permitted[] = {
    "plugin:app|version",
    "plugin:dialog|open",
    "plugin:event|listen",
    "plugin:event|unlisten",
    "plugin:opener|open_url",
    "plugin:process|restart",
    "plugin:updater|check",
    "plugin:updater|download_and_install",
    "plugin:window|set_theme",
    "plugin:window|start_dragging",
    "plugin:window|internal_toggle_maximize",
};

constexpr std::string_view opener_prefixes[] = {"mailto:", "tel:", "http://", "https://"};

}  // namespace

std::string content_security_policy(std::span<const std::string_view> script_hashes) {
  // The bridge is not a network origin here (it rides on the web view's message handlers), so the page may
  // connect to nothing but its own embedded files.
  std::string policy = "default-src 'self'; img-src 'self' data:; style-src 'self' 'unsafe-inline'; script-src 'self'";
  // The text so far ends inside script-src, so each hash, set off by a space, joins that
  // directive's sources. connect-src must therefore come after the loop; with no hashes,
  // script-src stays at 'self'.
  for (std::string_view hash : script_hashes) {
    policy += ' ';
    policy += hash;
  }
  policy += "; connect-src 'self'";
  return policy;
}

Context build_context() {
  Context context;
  context.product_name = "Quillmarsh";
  context.version = QM_VERSION;
  context.identifier = "com.quillmarsh.app";
  context.description = "Quillmarsh - a fast desktop client for Kubernetes clusters";
  context.scheme = "quillmarsh";
  // Repeats the scheme above, so the two must change together.
  context.origin = "quillmarsh://localhost";
  context.window = WindowConfig{
      .label = "main", .title = "Quillmarsh", .width = 1440, .height = 900, .min_width = 960, .min_height = 600};
  context.content_security_policy = content_security_policy(script_hashes());
  context.files = embedded_files();
  context.permitted_commands = permitted;
  context.opener_scopes = opener_prefixes;
  context.update_service = update::service_config();
  return context;
}

}  // namespace qm::package
