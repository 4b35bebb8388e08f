/*
 * Reads one cluster object or replaces it from edited YAML, and supplies the addressing and answer
 * reading that patch and delete also use. Each call turns an address into a client and a path,
 * sends one request, and requires the answer to read as a dynamic object. The result is sorted and
 * stripped before the caller gets it, and after a replacement it is the server's answer, not the
 * text that was sent.
 */
#include "commands/objects.hpp"

#include <utility>

#include "codec/json.hpp"
#include "codec/yaml.hpp"
#include "commands/api_for_kind.hpp"
#include "commands/dynamic_object.hpp"
#include "kube/client.hpp"
#include "kube/errors.hpp"

namespace qm {

namespace net = boost::asio;
namespace json = boost::json;

namespace {

Result<json::object> read_answer(std::string_view body) {
  auto document = json_parse(body);
  if (!document) return document.error();
  return read_dynamic_object(std::move(*document));
}

}  // namespace

Result<json::object> answered_object(std::string_view body) {
  auto object = read_answer(body);
  if (object) return object;
  // Only the display text of the cause is carried over, so a JSON position survives as words in
  // that text.
  return kube::deserialize_error(display_app_error(object.error()));
}

// The address is held by reference across the suspension, so the caller must keep it alive until
// this finishes. The callers await it at once with an address in their own frame.
net::awaitable<Result<AddressedRequest>> addressed_request(ClientCache& clients, const ObjectAddress& address) {
  auto client = co_await clients.client_for(address.context);
  if (!client) co_return client.error();
  std::optional<std::string_view> scope;
  if (address.namespace_name) scope = *address.namespace_name;
  auto api = api_for_kind(*client, address.kind, scope);
  if (!api) co_return api.error();
  auto path = api->object_path(address.name);
  if (!path) co_return path.error();
  kube::Request request;
  request.path = std::move(*path);
  co_return AddressedRequest{std::move(*client), std::move(request)};
}

json::value object_for_page(json::object object) {
  return strip_managed_fields(json_sorted(json::value(std::move(object))));
}

net::awaitable<Result<json::value>> fetch_object(ClientCache& clients, ObjectAddress address) {
  auto addressed = co_await addressed_request(clients, address);
  if (!addressed) co_return addressed.error();
  auto body = co_await addressed->client.request(std::move(addressed->request));
  if (!body) co_return body.error();
  auto object = answered_object(*body);
  if (!object) co_return object.error();
  co_return object_for_page(std::move(*object));
}

Result<json::object> object_from_yaml(std::string_view yaml, std::string_view name) {
  auto documents = yaml_read_documents(yaml);
  if (!documents) return documents.error();
  if (documents->size() > 1) {
    return AppError::yaml("deserializing from YAML containing more than one document is not supported");
  }
  json::value document = documents->empty() ? json::value(nullptr) : std::move(documents->front());
  auto object = read_dynamic_object(std::move(document));
  if (!object) return object.error();
  // This relies on read_dynamic_object having made sure that metadata is an object and that a
  // name, if present, is a string. A missing name is refused with the same text as a changed one.
  const json::value* written = object->at("metadata").get_object().if_contains("name");
  if (!written || written->get_string() != name) return AppError::other("metadata.name cannot be changed");
  return object;
}

net::awaitable<Result<std::string>> replace_object_yaml(ClientCache& clients, ObjectAddress address, std::string yaml) {
  auto object = object_from_yaml(yaml, address.name);
  if (!object) co_return object.error();
  auto addressed = co_await addressed_request(clients, address);
  if (!addressed) co_return addressed.error();
  kube::Request& request = addressed->request;
  request.method = "PUT";
  request.query.add("fieldManager", field_manager);
  request.headers.emplace_back("Content-Type", "application/json");
  // A PUT replaces the whole object, so a field deleted from the text is absent from the request.
  // A metadata.resourceVersion left in the text is sent too, and the server then answers with a
  // conflict if the object has changed since.
  request.body = json_compact(*object);
  auto body = co_await addressed->client.request(std::move(request));
  if (!body) co_return body.error();
  auto stored = answered_object(*body);
  if (!stored) co_return stored.error();
  co_return yaml_write(object_for_page(std::move(*stored)));
}

}  // namespace qm
