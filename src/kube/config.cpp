/*
 * Turns one context of a merged kubeconfig into a ClientConfig. config_for_context finds the
 * context, then its cluster and user, and runs parse_endpoint, tls_config, user_auth and
 * proxy_config in that order: exec credentials copy settings out of the finished TlsConfig, and
 * the proxy decision needs the parsed server. The small lookup helpers treat a value of the wrong
 * JSON type like a missing key. Nothing is kept between calls, and the first failing step ends the
 * build with its error.
 */
#include "kube/config.hpp"

#include <boost/asio/ip/address.hpp>
#include <boost/url/parse.hpp>
#include <charconv>
#include <cstdlib>

#include "kube/pem.hpp"
#include "kube/text.hpp"

namespace qm::kube {
namespace json = boost::json;

namespace {

// The pointer leads into `o`, so it holds only while the kubeconfig object lives and is not
// modified.
const json::object* object_at(const json::object& o, std::string_view key) {
  auto it = o.find(key);
  return it != o.end() && it->value().is_object() ? &it->value().get_object() : nullptr;
}

// An empty string comes back as a present value; callers for which empty means unset use
// nonempty_at instead.
std::optional<std::string> string_at(const json::object& o, std::string_view key) {
  auto it = o.find(key);
  if (it == o.end() || !it->value().is_string()) return std::nullopt;
  return std::string(it->value().get_string());
}

// A kubeconfig text that is present and not empty.
std::optional<std::string> nonempty_at(const json::object& o, std::string_view key) {
  auto s = string_at(o, key);
  if (s && s->empty()) return std::nullopt;
  return s;
}

// Takes the JSON boolean or the exact text "true"; other values, such as "True" or 1, count as
// false.
bool flag_at(const json::object& o, std::string_view key) {
  auto it = o.find(key);
  if (it == o.end()) return false;
  if (it->value().is_bool()) return it->value().get_bool();
  return it->value().is_string() && it->value().get_string() == "true";
}

// The body of the first entry of the named list whose "name" equals `name`; null when there is none or when the
// entry has no body (`member` is "context", "cluster" or "user").
const json::object* named_entry(const json::object& config, std::string_view list, std::string_view member,
                                std::string_view name) {
  auto it = config.find(list);
  if (it == config.end() || !it->value().is_array()) return nullptr;
  for (const auto& entry : it->value().get_array()) {
    if (!entry.is_object()) continue;
    const auto& e = entry.get_object();
    auto n = e.find("name");
    if (n == e.end() || !n->value().is_string() || n->value().get_string() != name) continue;
    // The search ends at the first entry with the name, even if its body is missing: a later
    // duplicate is never consulted.
    return object_at(e, member);
  }
  return nullptr;
}

// Inline data (base64) or a file, as kubeconfig entries give certificates and keys. Absent when neither is set.
boost::system::result<std::optional<std::string>, std::string> data_or_file(const json::object& o,
                                                                            std::string_view data_key,
                                                                            std::string_view file_key) {
  // Inline data wins: when it is set the file is not even opened, and bad base64 is an error
  // rather than a reason to fall back to the file.
  if (auto data = nonempty_at(o, data_key)) {
    auto decoded = base64_decode(*data);
    if (!decoded) return {boost::system::in_place_error, "invalid base64 data in " + std::string(data_key)};
    return std::optional<std::string>(std::move(*decoded));
  }
  if (auto path = nonempty_at(o, file_key)) {
    auto content = read_small_file(*path);
    if (!content) return {boost::system::in_place_error, content.error()};
    return std::optional<std::string>(std::move(*content));
  }
  return std::optional<std::string>();
}

// Certificates and keys are checked here, so that a bad PEM fails while the configuration is
// built, with a text naming the item, and not at the first handshake. A null `user` gives server
// settings alone.
Result<TlsConfig> tls_config(const json::object& cluster, const json::object* user) {
  TlsConfig tls;
  tls.insecure_skip_verify = flag_at(cluster, "insecure-skip-tls-verify");
  tls.server_name = string_at(cluster, "tls-server-name").value_or("");
  auto ca = data_or_file(cluster, "certificate-authority-data", "certificate-authority");
  if (!ca) return AppError::kubeconfig("failed to load certificate authority: " + ca.error());
  // The outer result says whether loading worked, the inner optional whether a CA was configured
  // at all. Without one ca_pem stays unset, which selects the system's trust store.
  if (*ca) {
    if (auto checked = check_certificates(**ca); !checked)
      return AppError::kubeconfig("failed to parse PEM-encoded certificates: " + checked.error());
    tls.ca_pem = std::move(**ca);
  }
  if (!user) return tls;
  auto cert = data_or_file(*user, "client-certificate-data", "client-certificate");
  if (!cert) return AppError::kubeconfig("failed to load client certificate: " + cert.error());
  auto key = data_or_file(*user, "client-key-data", "client-key");
  if (!key) return AppError::kubeconfig("failed to load client key: " + key.error());
  // The pair is taken over only when both halves are present; otherwise both PEM fields stay empty
  // and no client certificate is configured.
  if (*cert && *key) {
    if (auto checked = check_certificates(**cert); !checked)
      return AppError::kubeconfig("failed to load client certificate: " + checked.error());
    if (auto checked = check_private_key(**key); !checked)
      return AppError::kubeconfig("failed to load client key: " + checked.error());
    tls.client_cert_pem = std::move(**cert);
    tls.client_key_pem = std::move(**key);
  }
  return tls;
}

// Collects the plugin's command line, and the cluster description only when the entry asks for it.
// `server` is the URL text as the kubeconfig has it, not the parsed Endpoint, so the plugin sees
// the same spelling.
ExecAuth exec_auth(const json::object& exec, const json::object& cluster, const TlsConfig& tls,
                   std::string_view server) {
  ExecAuth auth;
  auth.command = string_at(exec, "command").value_or("");
  auth.api_version = string_at(exec, "apiVersion").value_or("");
  auth.provide_cluster_info = flag_at(exec, "provideClusterInfo");
  if (auto it = exec.find("args"); it != exec.end() && it->value().is_array())
    for (const auto& a : it->value().get_array())
      if (a.is_string()) auth.args.emplace_back(a.get_string());
  if (auto it = exec.find("env"); it != exec.end() && it->value().is_array())
    for (const auto& e : it->value().get_array()) {
      if (!e.is_object()) continue;
      auto name = string_at(e.get_object(), "name");
      // An entry without a value still sets the variable, to the empty string; an entry without a
      // name is dropped.
      if (name && !name->empty()) auth.env.emplace_back(*name, string_at(e.get_object(), "value").value_or(""));
    }
  if (!auth.provide_cluster_info) return auth;
  json::object info;
  info["server"] = server;
  if (!tls.server_name.empty()) info["tls-server-name"] = tls.server_name;
  if (tls.insecure_skip_verify) info["insecure-skip-tls-verify"] = true;
  // Encoded from the loaded PEM, so a CA given as a file path also reaches the plugin as inline
  // data.
  if (tls.ca_pem) info["certificate-authority-data"] = base64_encode(*tls.ca_pem);
  if (auto proxy = nonempty_at(cluster, "proxy-url")) info["proxy-url"] = *proxy;
  if (auto it = cluster.find("extensions"); it != cluster.end() && it->value().is_array())
    for (const auto& ext : it->value().get_array()) {
      if (!ext.is_object()) continue;
      const auto& e = ext.get_object();
      // Only the extension with this reserved name is meant for the plugin. Its "extension" member
      // may be any JSON value and is passed on unchanged as "config".
      if (string_at(e, "name") != std::optional<std::string>("client.authentication.k8s.io/exec")) continue;
      if (auto body = e.find("extension"); body != e.end()) info["config"] = body->value();
      break;
    }
  auth.cluster_info = std::move(info);
  return auth;
}

// The order of the tests is the precedence when a user entry sets several methods: auth-provider,
// exec, tokenFile, token, then username and password. With both tokenFile and token set, for
// example, the file is used. An entry with none of them gives monostate, and requests then carry
// no Authorization header.
Auth user_auth(const json::object& user, const json::object& cluster, const TlsConfig& tls, std::string_view server) {
  if (const auto* provider = object_at(user, "auth-provider"))
    return AuthProviderAuth{string_at(*provider, "name").value_or("")};
  if (const auto* exec = object_at(user, "exec")) return exec_auth(*exec, cluster, tls, server);
  if (auto file = nonempty_at(user, "tokenFile")) return TokenFileAuth{*file};
  if (auto token = nonempty_at(user, "token")) return TokenAuth{*token};
  auto username = nonempty_at(user, "username");
  // Read with string_at, unlike the username, so an empty password still counts as given; either
  // half alone is enough for basic authentication, the other becoming empty.
  auto password = string_at(user, "password");
  if (username || password) return BasicAuth{username.value_or(""), password.value_or("")};
  return std::monostate{};
}

// A variable that is unset, empty or not valid UTF-8 counts as absent.
std::optional<std::string> env_text(const Environment& env, std::string_view name) {
  auto v = env(name);
  if (!v || v->empty() || !valid_utf8(*v)) return std::nullopt;
  return v;
}

// Picks the first proxy set among the cluster's proxy-url, HTTPS_PROXY and https_proxy; an empty
// one falls through to the next. An absent result means a direct connection.
Result<std::optional<ProxyConfig>> proxy_config(const json::object& cluster, const Endpoint& server,
                                                const Environment& env) {
  auto chosen = nonempty_at(cluster, "proxy-url");
  if (!chosen) chosen = env_text(env, "HTTPS_PROXY");
  if (!chosen) chosen = env_text(env, "https_proxy");
  if (!chosen) return std::optional<ProxyConfig>();
  auto url = boost::urls::parse_uri(*chosen);
  if (!url) return AppError::kubeconfig("failed to parse proxy url: " + url.error().message());
  ProxyConfig proxy;
  proxy.display = std::string(url->scheme()) + "://" + std::string(url->encoded_host_and_port());
  if (url->scheme() != "http")
    return AppError::cluster(ClientError::link(ClientErrorKind::other,
                                               "configured proxy " + proxy.display + " uses an unsupported protocol"));
  // The text is parsed a second time to get the port default and range check of server URLs; a
  // proxy without a port gets 80.
  auto endpoint = parse_endpoint(*chosen);
  if (!endpoint) return AppError::kubeconfig("failed to parse proxy url: " + endpoint.error());
  proxy.endpoint = std::move(*endpoint);
  // user() and password() undo percent-encoding, so the stored pair holds the plain characters:
  // "p%40ss" becomes "p@ss".
  if (url->has_userinfo()) proxy.credentials.emplace(std::string(url->user()), std::string(url->password()));
  auto no_proxy = env_text(env, "NO_PROXY");
  if (!no_proxy) no_proxy = env_text(env, "no_proxy");
  // NO_PROXY applies to a proxy from the kubeconfig's proxy-url as well as to one from the
  // environment.
  if (bypasses_proxy(server, no_proxy.value_or(""))) return std::optional<ProxyConfig>();
  return std::optional<ProxyConfig>(std::move(proxy));
}

bool is_loopback(const Endpoint& e) {
  if (e.host_is_ip) {
    boost::system::error_code ec;
    auto a = boost::asio::ip::make_address(e.host, ec);
    return !ec && a.is_loopback();
  }
  std::string host = ascii_lower(e.host);
  return host == "localhost" || host.ends_with(".localhost");
}

// One NO_PROXY entry against the server: "*", a host or domain suffix, an IP address or a CIDR range, each with
// an optional port.
bool matches_no_proxy_entry(const Endpoint& server, std::string_view entry) {
  if (entry == "*") return true;
  std::string pattern = ascii_lower(entry);
  // An optional ":port" (not inside an IPv6 address).
  if (auto colon = pattern.rfind(':');
      colon != std::string::npos && pattern.find(':') == colon && pattern.find('/') == std::string::npos) {
    unsigned port = 0;
    auto tail = std::string_view(pattern).substr(colon + 1);
    auto [p, ec] = std::from_chars(tail.data(), tail.data() + tail.size(), port);
    if (ec != std::errc() || p != tail.data() + tail.size() || port != server.port) return false;
    pattern.resize(colon);
  }
  if (pattern.size() > 2 && pattern.front() == '[' && pattern.back() == ']')
    pattern = pattern.substr(1, pattern.size() - 2);
  std::string host = ascii_lower(server.host);
  // An address is compared as an address or range only; the suffix rules below would be
  // meaningless for it.
  if (server.host_is_ip) return ip_in_range(host, pattern);
  // Dropping the star leaves the leading dot, so "*.corp.io" behaves as ".corp.io": it matches
  // "a.corp.io" but not "corp.io" itself.
  if (pattern.starts_with("*.")) pattern.erase(0, 1);
  if (pattern.starts_with(".")) return host.ends_with(pattern);
  // The added dot keeps matches on label boundaries: "corp.io" matches "a.corp.io" but not
  // "mycorp.io".
  return host == pattern || host.ends_with("." + pattern);
}

}  // namespace

std::string Endpoint::authority() const {
  // A colon in the host can only come from an IPv6 address, so "fd00::1" with port 6443 gives
  // "[fd00::1]:6443".
  std::string h = host.find(':') != std::string::npos ? "[" + host + "]" : host;
  return h + ":" + std::to_string(port);
}

Environment process_environment() {
  return [](std::string_view name) -> std::optional<std::string> {
    // A string_view need not end in a null byte, which getenv requires, hence the temporary
    // string. The value is copied before returning because a later change of the environment may
    // invalidate getenv's pointer.
    const char* v = std::getenv(std::string(name).c_str());
    if (!v) return std::nullopt;
    return std::string(v);
  };
}

// Accepts http and https URLs only, and the scheme sets both `tls` and the default port. Query,
// fragment and user information are not carried into the Endpoint.
boost::system::result<Endpoint, std::string> parse_endpoint(std::string_view text) {
  if (text.empty()) return std::string("empty string");
  auto url = boost::urls::parse_uri(text);
  if (!url) return url.error().message();
  Endpoint e;
  if (url->scheme() == "https") {
    e.tls = true;
    e.port = 443;
  } else if (url->scheme() == "http") {
    e.tls = false;
    e.port = 80;
  } else {
    return "invalid scheme \"" + std::string(url->scheme()) + "\"";
  }
  if (!url->has_authority() || url->encoded_host().empty()) return std::string("empty host");
  switch (url->host_type()) {
    case boost::urls::host_type::ipv4:
    case boost::urls::host_type::ipv6:
      e.host_is_ip = true;
      // host_address() gives the IPv6 address without its brackets, the form Endpoint::host
      // promises; authority() puts them back.
      e.host = url->host_type() == boost::urls::host_type::ipv6 ? std::string(url->host_address())
                                                                : std::string(url->encoded_host());
      break;
    case boost::urls::host_type::name: e.host = std::string(url->host()); break;
    default: return std::string("unsupported host");
  }
  if (url->has_port()) {
    auto port = url->port();
    unsigned value = 0;
    auto [p, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
    if (ec != std::errc() || p != port.data() + port.size() || value == 0 || value > 65535)
      return std::string("invalid port");
    e.port = static_cast<uint16_t>(value);
  }
  // Kept percent-encoded and stripped of every trailing slash: "/k8s/c1/" becomes "/k8s/c1" and
  // "/" becomes empty, so a request path starting with "/" can be appended without doubling it.
  e.base_path = std::string(url->encoded_path());
  while (!e.base_path.empty() && e.base_path.back() == '/') e.base_path.pop_back();
  return e;
}

// Loopback is tested before the list, so it bypasses the proxy even when `no_proxy` is empty.
// Entries are trimmed and blank ones skipped: "a.io, ,b.io" tests "a.io" and "b.io".
bool bypasses_proxy(const Endpoint& server, std::string_view no_proxy) {
  if (is_loopback(server)) return true;
  while (!no_proxy.empty()) {
    auto comma = no_proxy.find(',');
    auto entry = trim(no_proxy.substr(0, comma));
    if (!entry.empty() && matches_no_proxy_entry(server, entry)) return true;
    if (comma == std::string_view::npos) break;
    no_proxy.remove_prefix(comma + 1);
  }
  return false;
}

Result<ClientConfig> config_for_context(const json::object& kubeconfig, std::string_view context,
                                        const Environment& env) {
  const json::object* ctx = named_entry(kubeconfig, "contexts", "context", context);
  if (!ctx) return AppError::kubeconfig("failed to load current context: " + std::string(context));
  // A missing name becomes empty and is looked up like any other, so it normally ends in the
  // cluster error below.
  std::string cluster_name = string_at(*ctx, "cluster").value_or("");
  const json::object* cluster = named_entry(kubeconfig, "clusters", "cluster", cluster_name);
  if (!cluster) return AppError::kubeconfig("failed to load the cluster of context: " + cluster_name);
  auto server_text = string_at(*cluster, "server");
  if (!server_text) return AppError::kubeconfig("cluster url is missing on selected cluster");
  auto server = parse_endpoint(*server_text);
  if (!server) return AppError::kubeconfig("failed to parse cluster url: " + server.error());

  ClientConfig config;
  config.context = std::string(context);
  config.server = std::move(*server);
  config.default_namespace = string_at(*ctx, "namespace").value_or("default");

  // `user` stays null when the context names no user or one that is not in the list. That is no
  // error: the configuration then has neither client certificate nor Authorization.
  const json::object* user = nullptr;
  if (auto user_name = string_at(*ctx, "user")) user = named_entry(kubeconfig, "users", "user", *user_name);
  auto tls = tls_config(*cluster, user);
  if (!tls) return tls.error();
  config.tls = std::move(*tls);
  // Must follow the move into config.tls, since an exec entry copies the server name, verification
  // flag and CA from it into its cluster information.
  if (user) config.auth = user_auth(*user, *cluster, config.tls, *server_text);

  auto proxy = proxy_config(*cluster, config.server, env);
  if (!proxy) return proxy.error();
  config.proxy = std::move(*proxy);
  return config;
}

}  // namespace qm::kube
