// Kubeconfig files as the loader finds them on disk: the input is up to three files (split at NUL bytes, which no
// YAML text holds), each of any number of documents, merged in order. Then the context report the page gets, and
// the client configuration of every context it lists.
#include <filesystem>
#include <fstream>

#include "codec/json.hpp"
#include "codec/text_decoding.hpp"
#include "fuzz_check.hpp"
#include "kube/config.hpp"
#include "state/kubeconfig.hpp"

namespace fs = std::filesystem;
using qm::fuzz::require;

namespace {

constexpr std::size_t max_files = 3;

// The files' folder, made once.
const fs::path& folder() {
  static const fs::path path = qm::fuzz::own_temporary_folder("kubeconfig");
  return path;
}

std::vector<std::string> written_files(std::string_view input) {
  std::vector<std::string> paths;
  while (paths.size() < max_files) {
    const auto end = paths.size() + 1 == max_files ? std::string_view::npos : input.find('\0');
    const auto path = folder() / ("config-" + std::to_string(paths.size()));
    std::ofstream(path, std::ios::binary | std::ios::trunc) << input.substr(0, end);
    paths.push_back(path.string());
    if (end == std::string_view::npos) break;
    input.remove_prefix(end + 1);
  }
  return paths;
}

// What the page receives must be a valid JSON text (every text in it UTF-8).
void require_page_text(std::string_view text, const char* property) { require(qm::is_valid_utf8(text), property); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto paths = written_files(qm::fuzz::input_text(data, size));
  qm::Settings settings;
  settings.extra_kubeconfigs = paths;
  settings.scan_kube_dir = false;
  const qm::KubeconfigLoad load = qm::load_kubeconfigs(settings, qm::KubeconfigSources{});

  const auto& report = load.report;
  require(report.files.size() <= paths.size(), "only the given files are read");
  require(report.files.size() + report.errors.size() >= paths.size(), "every file is read or has an error line");
  const std::string page_json = qm::json_compact(qm::context_report_json(report));
  require(qm::json_parse(page_json).has_value(), "the context report is a valid JSON text");

  const qm::kube::Environment no_environment = [](std::string_view) { return std::optional<std::string>(); };
  for (const auto& context : report.contexts) {
    auto config = qm::kube::config_for_context(load.merged.config, context.name, no_environment);
    if (!config) require_page_text(qm::display_app_error(config.error()), "a configuration error is UTF-8 text");
  }
  return 0;
}
