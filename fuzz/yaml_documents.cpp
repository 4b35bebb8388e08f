// YAML texts (kubeconfig files, an object's YAML edited by the user) through the reader. Whatever reads is written
// back by our writer and reads again as the same documents.
#include "codec/json.hpp"
#include "codec/yaml.hpp"
#include "fuzz_check.hpp"

using qm::fuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto documents = qm::yaml_read_documents(qm::fuzz::input_text(data, size));
  if (!documents) {
    auto text = qm::json_compact(boost::json::string(qm::display_app_error(documents.error())));
    require(qm::json_parse(text).has_value(), "the error reaches the page as a valid JSON text");
    return 0;
  }
  for (const auto& document : *documents) {
    auto written = qm::yaml_write(document);
    require(written.has_value(), "every value the reader makes can be written");
    auto again = qm::yaml_read_documents(*written);
    require(again.has_value(), "the written document reads");
    require(again->size() == 1, "the written document is one document");
    require(qm::fuzz::same_value(document, again->front()), "the written document reads back as the same value");
  }
  return 0;
}
