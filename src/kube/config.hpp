#pragma once
// The configuration of one context's cluster client, made from the merged kubeconfig. Plain data: building a
// configuration reads the files it names (certificate authority, client certificate and key) but contacts nothing.
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "error/result.hpp"

namespace qm::kube {

// Where the API server (or a proxy) listens. `base_path` is the server URL's path without a trailing "/"
// (empty for most clusters; some gateways serve a cluster under a prefix).
struct Endpoint {
  bool tls = true;
  std::string host;  // a DNS name or an IP address, without brackets
  uint16_t port = 443;
  std::string base_path;
  bool host_is_ip = false;
  // "host:port" with brackets around IPv6 addresses, as the Host header and CONNECT need it.
  std::string authority() const;
};

// An http:// proxy reached with CONNECT. The credentials never appear in any text; `display` is the proxy's
// address without them.
struct ProxyConfig {
  Endpoint endpoint;
  std::optional<std::pair<std::string, std::string>> credentials;
  std::string display;
};

struct TlsConfig {
  std::optional<std::string> ca_pem;  // absent: the system's trust store
  bool insecure_skip_verify = false;
  std::string server_name;  // tls-server-name; empty: the server URL's host
  std::string client_cert_pem;
  std::string client_key_pem;
};

struct TokenAuth {
  std::string token;
};
struct TokenFileAuth {
  std::string path;
};
struct BasicAuth {
  std::string username;
  std::string password;
};
struct ExecAuth {
  std::string command;
  std::vector<std::string> args;
  std::vector<std::pair<std::string, std::string>> env;
  std::string api_version;
  bool provide_cluster_info = false;
  // What a plugin that asks for cluster information is given (the "cluster" member of the ExecCredential spec).
  boost::json::object cluster_info;
};
// A user entry with an auth-provider: no provider is supported; every request fails naming it.
struct AuthProviderAuth {
  std::string name;
};
using Auth = std::variant<std::monostate, TokenAuth, TokenFileAuth, BasicAuth, ExecAuth, AuthProviderAuth>;

struct ClientConfig {
  std::string context;
  Endpoint server;
  std::string default_namespace;
  TlsConfig tls;
  Auth auth;
  std::optional<ProxyConfig> proxy;
};

// The process environment as the configuration reads it; tests give their own.
using Environment = std::function<std::optional<std::string>(std::string_view name)>;
Environment process_environment();

// Makes the configuration of `context` from a merged kubeconfig (the JSON form of its YAML, file references
// already absolute). Failures are kubeconfig errors with the texts the user sees.
Result<ClientConfig> config_for_context(const boost::json::object& kubeconfig, std::string_view context,
                                        const Environment& env = process_environment());

// Parses a server or proxy URL ("https://host:port/path"); the error text is the reason alone.
boost::system::result<Endpoint, std::string> parse_endpoint(std::string_view url);

// True when a connection to `host` must not go through the proxy: loopback hosts always, and hosts that
// NO_PROXY / no_proxy name (comma-separated: "*", host names matching themselves and their subdomains, a leading
// "." or "*." meaning subdomains, IP addresses, CIDR ranges, an optional ":port").
bool bypasses_proxy(const Endpoint& server, std::string_view no_proxy);

}  // namespace qm::kube
