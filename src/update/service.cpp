/*
 * Chooses the manifest address and public key by build: fixed values when both are defined,
 * environment variables in a test build, otherwise none.
 */
#include "update/service.hpp"

#include <charconv>
#include <cstdlib>
#include <string_view>

namespace qm::update {

std::optional<ServiceConfig> service_config() {
#if defined(QM_UPDATE_HOST) && defined(QM_UPDATE_PUBKEY)
  // Adjacent literals are joined at compile time, so QM_UPDATE_HOST must be a string literal.
  return ServiceConfig{"https://" QM_UPDATE_HOST "/updates/latest.json", QM_UPDATE_PUBKEY};
#elif defined(QM_UPDATE_TEST_SERVICE)
  const char* port_text = std::getenv("QM_TEST_UPDATE_PORT");
  const char* key = std::getenv("QM_TEST_UPDATE_PUBKEY");
  if (!port_text || !key || !*key) return std::nullopt;
  std::string_view port(port_text);
  unsigned value = 0;
  auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
  // The whole text must be a port from 1 to 65535: "8443x" stops early, "70000" is out of range.
  if (ec != std::errc() || end != port.data() + port.size() || value == 0 || value > 65535) return std::nullopt;
  // Only ever the loopback address: the test service can never name another host.
  return ServiceConfig{"https://127.0.0.1:" + std::to_string(value) + "/updates/latest.json", key};
#else
  return std::nullopt;
#endif
}

}  // namespace qm::update
