/*
 * Builds a client in two steps, configuration then connection settings, and turns a failure of
 * either into an exception that names the context.
 */
#include "support/kube_client.hpp"

#include <optional>
#include <stdexcept>
#include <string>

#include "kube/config.hpp"

namespace qm::test {

kube::Client client_for(const boost::json::object& kubeconfig, std::string_view context) {
  // This lookup answers nullopt for any name it is asked about.
  auto config = kube::config_for_context(kubeconfig, context, [](std::string_view) { return std::nullopt; });
  if (!config) throw std::runtime_error(std::string(context) + ": " + display_app_error(config.error()));
  auto client = kube::build_client(std::move(*config));
  if (!client) throw std::runtime_error(std::string(context) + ": " + display_app_error(client.error()));
  return std::move(*client);
}

}  // namespace qm::test
