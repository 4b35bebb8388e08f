#pragma once
// The update service a build talks to. A release build names the service's host and its public key at build time
// (CMake settings QM_UPDATE_HOST and QM_UPDATE_PUBKEY); nothing at run time changes them. A build without them has
// no update service, except that such a (development and test) build takes a service on 127.0.0.1 from the
// environment: QM_TEST_UPDATE_PORT and QM_TEST_UPDATE_PUBKEY, so that tests can use a key made at test time.
#include <optional>
#include <string>

namespace qm::update {

struct ServiceConfig {
  std::string manifest_url;  // https://HOST/updates/latest.json
  std::string public_key;    // base64 text of a minisign public key file
};

// The update service of this build, or none.
std::optional<ServiceConfig> service_config();

}  // namespace qm::update
