// The task commands that read one object, replace it from YAML text, and apply a manifest.
#include <boost/json/array.hpp>
#include <boost/json/string.hpp>

#include "app/commands.hpp"
#include "app/object_arguments.hpp"
#include "codec/json.hpp"
#include "codec/yaml.hpp"
#include "commands/manifest_apply.hpp"
#include "commands/objects.hpp"
#include "state/app_state.hpp"

namespace qm::app::commands {

namespace net = boost::asio;

namespace {

std::string json_text(std::string_view text) { return json_compact(boost::json::string(text)); }

}  // namespace

net::awaitable<void> get_object(Call call) {
  std::shared_ptr<AppState> state = call.state();
  if (!state) co_return;
  ArgDecoder args = call.args();
  ObjectAddress address = object_address(args);
  if (args.failed()) co_return call.answer.reject(args.rejection());
  auto object = co_await fetch_object(*state, std::move(address));
  if (!object) co_return call.answer.reject(display_app_error(object.error()));
  call.answer.resolve(json_compact(*object));
}

net::awaitable<void> get_yaml(Call call) {
  std::shared_ptr<AppState> state = call.state();
  if (!state) co_return;
  ArgDecoder args = call.args();
  ObjectAddress address = object_address(args);
  if (args.failed()) co_return call.answer.reject(args.rejection());
  auto object = co_await fetch_object(*state, std::move(address));
  if (!object) co_return call.answer.reject(display_app_error(object.error()));
  auto text = yaml_write(*object);
  if (!text) co_return call.answer.reject(display_app_error(text.error()));
  call.answer.resolve(json_text(*text));
}

net::awaitable<void> replace_yaml(Call call) {
  std::shared_ptr<AppState> state = call.state();
  if (!state) co_return;
  ArgDecoder args = call.args();
  ObjectAddress address = object_address(args);
  std::string yaml = args.text("yaml");
  if (args.failed()) co_return call.answer.reject(args.rejection());
  auto text = co_await replace_object_yaml(*state, std::move(address), std::move(yaml));
  if (!text) co_return call.answer.reject(display_app_error(text.error()));
  call.answer.resolve(json_text(*text));
}

net::awaitable<void> apply_manifest(Call call) {
  std::shared_ptr<AppState> state = call.state();
  if (!state) co_return;
  ArgDecoder args = call.args();
  std::string context = args.text("context");
  std::string yaml = args.text("yaml");
  std::optional<std::string> default_namespace = args.optional_text("defaultNamespace");
  if (args.failed()) co_return call.answer.reject(args.rejection());
  auto applied = co_await qm::apply_manifest(*state, std::move(context), std::move(yaml), std::move(default_namespace));
  if (!applied) co_return call.answer.reject(display_app_error(applied.error()));
  boost::json::array texts(applied->begin(), applied->end());
  call.answer.resolve(json_compact(texts));
}

}  // namespace qm::app::commands
