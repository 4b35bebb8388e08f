// The task commands that read one object, replace it from YAML text, and apply a manifest.
#include <boost/json/array.hpp>
#include <boost/json/string.hpp>

#include "app/app_state.hpp"
#include "app/commands.hpp"
#include "app/object_arguments.hpp"
#include "codec/json.hpp"
#include "codec/yaml.hpp"
#include "commands/manifest_apply.hpp"
#include "commands/objects.hpp"

namespace qm::app::commands {

namespace net = boost::asio;

namespace {

// Turns plain text into a JSON string, since an answer must be complete JSON. YAML text with a
// line break, for example, leaves here quoted, with the break escaped.
std::string json_text(std::string_view text) { return json_compact(boost::json::string(text)); }

// The object of the call's address; the call is answered already when there is none.
[[nodiscard]] net::awaitable<std::optional<boost::json::value>> addressed_object(Call& call) {
  // The call is taken by reference, which holds because the caller awaits this at once and its own
  // frame keeps the Call alive meanwhile.
  std::shared_ptr<AppState> state = call.state();
  if (!state) co_return std::nullopt;
  ArgDecoder args = call.args();
  ObjectAddress address = object_address(args);
  if (call.rejected(args)) co_return std::nullopt;
  auto object = co_await fetch_object(state->clients, std::move(address));
  if (!object) call.answer.reject(display_app_error(object.error()));
  // Each path that returns an empty optional has already rejected the call, so callers only test
  // the result and must not answer again.
  co_return object ? std::optional(std::move(*object)) : std::nullopt;
}

}  // namespace

net::awaitable<void> get_object(Call call) {
  auto object = co_await addressed_object(call);
  if (object) call.answer.resolve(json_compact(*object));
}

net::awaitable<void> get_yaml(Call call) {
  auto object = co_await addressed_object(call);
  // Writing the YAML can fail as well, so the result goes through `reply`, which turns such an
  // error into a rejection.
  if (object) call.reply(yaml_write(*object), json_text);
}

net::awaitable<void> replace_yaml(Call call) {
  std::shared_ptr<AppState> state = call.state();
  if (!state) co_return;
  ArgDecoder args = call.args();
  ObjectAddress address = object_address(args);
  std::string yaml = args.text("yaml");
  if (call.rejected(args)) co_return;
  // The replacement answers with text, which is wrapped as a JSON string just as in `get_yaml`.
  call.reply(co_await replace_object_yaml(state->clients, std::move(address), std::move(yaml)), json_text);
}

net::awaitable<void> apply_manifest(Call call) {
  std::shared_ptr<AppState> state = call.state();
  if (!state) co_return;
  ArgDecoder args = call.args();
  std::string context = args.text("context");
  std::string yaml = args.text("yaml");
  std::optional<std::string> default_namespace = args.optional_text("defaultNamespace");
  if (call.rejected(args)) co_return;
  // The discovery cache goes along because a manifest names its kinds in its own text, instead of
  // in an argument as the other object commands do.
  auto applied = co_await server_side_apply(state->clients, state->discovery, std::move(context), std::move(yaml),
                                            std::move(default_namespace));
  call.reply(applied, [](const std::vector<std::string>& texts) {
    // Each text becomes one string element in the order received, so two texts give an array of
    // two strings and no texts give an empty array.
    return json_compact(boost::json::array(texts.begin(), texts.end()));
  });
}

}  // namespace qm::app::commands
