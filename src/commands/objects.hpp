#pragma once
// Reading one cluster object and replacing it from YAML text. Objects reach the caller with sorted members at
// every level and without metadata.managedFields.
#include <boost/asio/awaitable.hpp>
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include <optional>
#include <string>

#include "error/result.hpp"
#include "kube/client.hpp"
#include "kube/request.hpp"
#include "rows/kind_ref.hpp"
#include "state/client_cache.hpp"

namespace qm {

// The program's field manager, named on every write.
inline constexpr std::string_view field_manager = "quillmarsh";

// Where one object lives: the kind's collection path (scoped to `namespace_name` only for a namespaced kind with a
// non-empty namespace), "/" and the name.
struct ObjectAddress {
  std::string context;
  KindRef kind;
  std::optional<std::string> namespace_name;
  std::string name;
};

// A request to the object of `address` on its context's client: the client is looked up first, then the kind's
// path and the name are built (a name that is empty or would change the path is refused before anything is sent).
struct AddressedRequest {
  kube::Client client;
  kube::Request request;
};
[[nodiscard]] boost::asio::awaitable<Result<AddressedRequest>> addressed_request(ClientCache& clients,
                                                                                 const ObjectAddress& address);

// An answer body read as a dynamic object; one that does not read is the client's deserializing error, as any
// unreadable answer is.
Result<boost::json::object> answered_object(std::string_view body);

// GET of the object, read as a dynamic object, sorted and stripped of its managed fields.
[[nodiscard]] boost::asio::awaitable<Result<boost::json::value>> fetch_object(ClientCache& clients,
                                                                              ObjectAddress address);

// The edited text as the object to send: exactly one YAML document (an empty text is null) that reads as a dynamic
// object whose metadata.name is `name`. Nothing else of the text is checked.
Result<boost::json::object> object_from_yaml(std::string_view yaml, std::string_view name);

// PUT of `yaml` (checked by `object_from_yaml` before the client is looked up) to the address; the answer is the
// YAML text of the object as the cluster stored it.
[[nodiscard]] boost::asio::awaitable<Result<std::string>> replace_object_yaml(ClientCache& clients,
                                                                              ObjectAddress address, std::string yaml);

// The object as the page gets it: sorted at every level, without managed fields.
boost::json::value object_for_page(boost::json::object object);

}  // namespace qm
