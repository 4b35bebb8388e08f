// The settings file's text, and the settings argument of update_settings, through their readers. Settings that read
// are written as a file and as JSON, and both read back as the same settings.
#include "codec/json.hpp"
#include "fuzz_check.hpp"
#include "state/settings.hpp"

using qm::fuzz::require;

namespace {

void check_written_forms(const qm::Settings& settings) {
  auto file_text = qm::settings_file_text(settings);
  require(file_text.has_value(), "settings that were read can be written");
  auto from_file = qm::settings_from_file_text(*file_text);
  require(from_file && *from_file == settings, "the written file reads back as the same settings");
  auto from_json = qm::settings_from_json(boost::json::value(qm::settings_json(settings)));
  require(from_json && *from_json == settings, "the JSON form reads back as the same settings");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = qm::fuzz::input_text(data, size);
  if (auto settings = qm::settings_from_file_text(text)) check_written_forms(*settings);
  if (auto value = qm::json_parse(text)) {
    auto settings = qm::settings_from_json(*value);
    if (settings) {
      check_written_forms(*settings);
    } else {
      require(!settings.error().empty(), "a refused argument says why");
    }
  }
  return 0;
}
