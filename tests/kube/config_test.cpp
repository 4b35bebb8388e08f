#include "kube/config.hpp"

#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "kube/client.hpp"
#include "kube/text.hpp"
#include "support/app_error_matchers.hpp"
#include "support/test_servers.hpp"

namespace {
namespace json = boost::json;
using qm::kube::config_for_context;

json::object parse(std::string_view text) { return json::parse(text).as_object(); }

qm::kube::Environment env_of(std::map<std::string, std::string> vars) {
  return [vars = std::move(vars)](std::string_view name) -> std::optional<std::string> {
    auto it = vars.find(std::string(name));
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
}

// A kubeconfig with one context "c" on cluster "k" and user "u", with the given cluster and user bodies.
json::object kubeconfig(std::string_view cluster, std::string_view user, std::string_view context_extra = "") {
  std::string text = R"({"clusters":[{"name":"k","cluster":)" + std::string(cluster) +
                     R"(}],"users":[{"name":"u","user":)" + std::string(user) +
                     R"(}],"contexts":[{"name":"c","context":{"cluster":"k","user":"u")" + std::string(context_extra) +
                     "}}]}";
  return parse(text);
}

class TempDir {
 public:
  TempDir() : path_(std::filesystem::temp_directory_path() / ("qm-config-test-" + std::to_string(::getpid()))) {
    std::filesystem::create_directories(path_);
  }
  ~TempDir() { std::filesystem::remove_all(path_); }
  std::string write(const std::string& name, std::string_view content) const {
    auto p = path_ / name;
    std::ofstream(p) << content;
    return p.string();
  }
  std::string file(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

std::string slurp(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(ClientConfig, FailsWithTheKubeconfigTexts) {
  TempDir dir;
  std::string not_pem = dir.write("not.pem", "hello");
  struct {
    const char* description;
    json::object config;
    std::string context;
    std::string text;
  } cases[] = {
      {"no such context", kubeconfig(R"({"server":"https://h"})", "{}"), "nope",
       "failed to load current context: nope"},
      {"a context without a body", parse(R"({"contexts":[{"name":"c"}]})"), "c", "failed to load current context: c"},
      {"the cluster is missing", parse(R"({"contexts":[{"name":"c","context":{"cluster":"gone"}}]})"), "c",
       "failed to load the cluster of context: gone"},
      {"no server", kubeconfig(R"({})", "{}"), "c", "cluster url is missing on selected cluster"},
      {"an empty server", kubeconfig(R"({"server":""})", "{}"), "c", "failed to parse cluster url: empty string"},
      {"a server that is no URL", kubeconfig(R"({"server":"h ttp://x"})", "{}"), "c", "failed to parse cluster url: "},
      {"a CA file that does not exist",
       kubeconfig(R"({"server":"https://h","certificate-authority":"/nonexistent/ca.crt"})", "{}"), "c",
       "failed to load certificate authority: failed to read '/nonexistent/ca.crt': No such file or directory (os "
       "error 2)"},
      {"CA data that is not base64", kubeconfig(R"({"server":"https://h","certificate-authority-data":"***"})", "{}"),
       "c", "failed to load certificate authority: invalid base64 data in certificate-authority-data"},
      {"a CA file that is not PEM",
       kubeconfig(R"({"server":"https://h","certificate-authority":")" + not_pem + R"("})", "{}"), "c",
       "failed to parse PEM-encoded certificates: no certificate found"},
      {"a missing client certificate file",
       kubeconfig(R"({"server":"https://h"})", R"({"client-certificate":"/x/c","client-key":"/nonexistent/k"})"), "c",
       "failed to load client certificate: failed to read '/x/c': No such file or directory (os error 2)"},
      {"a proxy that is no URL", kubeconfig(R"({"server":"https://h","proxy-url":"::"})", "{}"), "c",
       "failed to parse proxy url: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.description);
    auto made = config_for_context(c.config, c.context, env_of({}));
    ASSERT_FALSE(made.has_value());
    auto text = qm::display_app_error(made.error());
    if (c.text.back() == ' ') {
      EXPECT_TRUE(text.starts_with(c.text)) << text;  // the URL parser's own description follows
    } else {
      EXPECT_EQ(text, c.text);
    }
    EXPECT_EQ(made.error().kind(), qm::AppError::Kind::kubeconfig_file);
  }
}

TEST(ClientConfig, ReadsServerNamespaceAndTls) {
  auto made = config_for_context(
      kubeconfig(
          R"({"server":"https://api.example.com:6443/prefix/","insecure-skip-tls-verify":true,"tls-server-name":"kube"})",
          "{}"),
      "c", env_of({}));
  ASSERT_TRUE(made.has_value());
  EXPECT_EQ(made->server.host, "api.example.com");
  EXPECT_EQ(made->server.port, 6443);
  EXPECT_EQ(made->server.base_path, "/prefix");
  EXPECT_FALSE(made->server.host_is_ip);
  EXPECT_EQ(made->default_namespace, "default");
  EXPECT_TRUE(made->tls.insecure_skip_verify);
  EXPECT_EQ(made->tls.server_name, "kube");
  EXPECT_FALSE(made->tls.ca_pem.has_value());  // the system's trust store

  auto ipv6 =
      config_for_context(kubeconfig(R"({"server":"https://[::1]"})", "{}", R"(,"namespace":"")"), "c", env_of({}));
  ASSERT_TRUE(ipv6.has_value());
  EXPECT_EQ(ipv6->server.host, "::1");
  EXPECT_EQ(ipv6->server.port, 443);
  EXPECT_TRUE(ipv6->server.host_is_ip);
  EXPECT_EQ(ipv6->server.authority(), "[::1]:443");
  EXPECT_EQ(ipv6->default_namespace, "");  // an empty namespace stays empty
}

TEST(ClientConfig, ChoosesTheCredentialOfTheUser) {
  TempDir dir;
  std::string token_file = dir.write("token", "from-file\n");
  struct {
    const char* description;
    std::string user;
    size_t kind;  // index in qm::kube::Auth
  } cases[] = {
      {"no credentials", "{}", 0},
      {"a token", R"({"token":"t"})", 1},
      {"a token file wins over a token", R"({"token":"t","tokenFile":")" + token_file + R"("})", 2},
      {"basic credentials", R"({"username":"a","password":"b"})", 3},
      {"an exec plugin", R"({"exec":{"command":"p","apiVersion":"client.authentication.k8s.io/v1"}})", 4},
      {"an auth provider", R"({"auth-provider":{"name":"oidc"}})", 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.description);
    auto made = config_for_context(kubeconfig(R"({"server":"https://h"})", c.user), "c", env_of({}));
    ASSERT_TRUE(made.has_value());
    EXPECT_EQ(made->auth.index(), c.kind);
  }
  // A context naming a user that the kubeconfig lacks is anonymous.
  auto missing_user = config_for_context(
      parse(
          R"({"clusters":[{"name":"k","cluster":{"server":"https://h"}}],"contexts":[{"name":"c","context":{"cluster":"k","user":"ghost"}}]})"),
      "c", env_of({}));
  ASSERT_TRUE(missing_user.has_value());
  EXPECT_EQ(missing_user->auth.index(), 0u);
}

TEST(ClientConfig, GivesThePluginTheClusterWhenItAsks) {
  auto made = config_for_context(
      kubeconfig(
          R"({"server":"https://h:1","certificate-authority-data":")" +
              qm::kube::base64_encode(qm::test::test_certificate().cert_pem) +
              R"(","extensions":[{"name":"other","extension":1},{"name":"client.authentication.k8s.io/exec","extension":{"audience":"x"}}]})",
          R"({"exec":{"command":"p","args":["a","b"],"env":[{"name":"K","value":"V"}],"apiVersion":"client.authentication.k8s.io/v1beta1","provideClusterInfo":true}})"),
      "c", env_of({}));
  ASSERT_TRUE(made.has_value());
  const auto& exec = std::get<qm::kube::ExecAuth>(made->auth);
  EXPECT_EQ(exec.args, (std::vector<std::string>{"a", "b"}));
  ASSERT_EQ(exec.env.size(), 1u);
  EXPECT_EQ(exec.env[0], (std::pair<std::string, std::string>{"K", "V"}));
  EXPECT_EQ(exec.cluster_info.at("server"), "https://h:1");
  EXPECT_EQ(*qm::kube::base64_decode(exec.cluster_info.at("certificate-authority-data").as_string()),
            qm::test::test_certificate().cert_pem);
  EXPECT_EQ(exec.cluster_info.at("config"), json::parse(R"({"audience":"x"})"));
}

TEST(ClientConfig, ChoosesTheProxy) {
  const auto cluster_with_proxy =
      R"({"server":"https://api.example.com","proxy-url":"http://u:secret@cluster-proxy:3128"})";
  const auto cluster = R"({"server":"https://api.example.com"})";
  struct {
    const char* description;
    std::string cluster;
    std::map<std::string, std::string> env;
    std::string proxy;  // the proxy's display address, empty for none
  } cases[] = {
      {"the cluster's proxy-url first",
       cluster_with_proxy,
       {{"HTTPS_PROXY", "http://env:1"}},
       "http://cluster-proxy:3128"},
      {"then HTTPS_PROXY",
       cluster,
       {{"HTTPS_PROXY", "http://upper:1"}, {"https_proxy", "http://lower:1"}},
       "http://upper:1"},
      {"then https_proxy", cluster, {{"https_proxy", "http://lower:1"}}, "http://lower:1"},
      {"an empty HTTPS_PROXY counts as unset", cluster, {{"HTTPS_PROXY", ""}}, ""},
      {"an HTTPS_PROXY that is not UTF-8 counts as unset",
       cluster,
       {{"HTTPS_PROXY", "http://\xff"}, {"https_proxy", "http://lower:1"}},
       "http://lower:1"},
      {"none", cluster, {}, ""},
      {"NO_PROXY naming the host",
       cluster,
       {{"HTTPS_PROXY", "http://p:1"}, {"NO_PROXY", "other, api.example.com"}},
       ""},
      {"NO_PROXY naming the domain", cluster, {{"HTTPS_PROXY", "http://p:1"}, {"no_proxy", ".example.com"}}, ""},
      {"NO_PROXY naming another port",
       cluster,
       {{"HTTPS_PROXY", "http://p:1"}, {"NO_PROXY", "api.example.com:8443"}},
       "http://p:1"},
      {"NO_PROXY star", cluster, {{"HTTPS_PROXY", "http://p:1"}, {"NO_PROXY", "*"}}, ""},
      {"NO_PROXY not matching a longer name",
       cluster,
       {{"HTTPS_PROXY", "http://p:1"}, {"NO_PROXY", "example.co"}},
       "http://p:1"},
      {"a CIDR range",
       R"({"server":"https://10.1.2.3"})",
       {{"HTTPS_PROXY", "http://p:1"}, {"NO_PROXY", "10.0.0.0/8"}},
       ""},
      {"loopback is never proxied", R"({"server":"https://127.0.0.1:6443"})", {{"HTTPS_PROXY", "http://p:1"}}, ""},
      {"localhost is never proxied", R"({"server":"https://localhost:6443","proxy-url":"http://p:1"})", {}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.description);
    auto made = config_for_context(kubeconfig(c.cluster, "{}"), "c", env_of(c.env));
    ASSERT_TRUE(made.has_value()) << qm::display_app_error(made.error());
    EXPECT_EQ(made->proxy ? made->proxy->display : "", c.proxy);
  }
  auto with_credentials = config_for_context(kubeconfig(cluster_with_proxy, "{}"), "c", env_of({}));
  ASSERT_TRUE(with_credentials->proxy.has_value());
  EXPECT_EQ(with_credentials->proxy->credentials, (std::pair<std::string, std::string>{"u", "secret"}));

  // A proxy the client cannot use fails the build naming it, without its credentials.
  EXPECT_APP_ERROR(config_for_context(kubeconfig(R"({"server":"https://h","proxy-url":"socks5://u:pw@p:1080"})", "{}"),
                                      "c", env_of({})),
                   "configured proxy socks5://p:1080 uses an unsupported protocol");
}

// Client certificates come with RSA, EC and PKCS#8 keys; each makes a usable TLS context.
TEST(ClientConfig, AcceptsRsaEcAndPkcs8Keys) {
  TempDir dir;
  struct {
    const char* description;
    std::string make_key;
    std::string pem_header;
  } cases[] = {
      {"RSA", "openssl genrsa -traditional -out KEY 2048", "-----BEGIN RSA PRIVATE KEY-----"},
      {"EC", "openssl ecparam -name prime256v1 -genkey -noout -out KEY", "-----BEGIN EC PRIVATE KEY-----"},
      {"PKCS#8", "openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:prime256v1 -out KEY",
       "-----BEGIN PRIVATE KEY-----"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.description);
    std::string key = dir.file("key" + std::to_string(n)), cert = dir.file("cert" + std::to_string(n));
    ++n;
    std::string make = c.make_key;
    make.replace(make.find("KEY"), 3, key);
    ASSERT_EQ(std::system((make + " 2>/dev/null").c_str()), 0);
    ASSERT_EQ(
        std::system(("openssl req -x509 -key " + key + " -out " + cert + " -subj /CN=u -days 1 2>/dev/null").c_str()),
        0);
    EXPECT_TRUE(slurp(key).starts_with(c.pem_header));
    auto made = config_for_context(
        kubeconfig(R"({"server":"https://h"})", R"({"client-certificate":")" + cert + R"(","client-key-data":")" +
                                                    qm::kube::base64_encode(slurp(key)) + R"("})"),
        "c", env_of({}));
    ASSERT_TRUE(made.has_value()) << qm::display_app_error(made.error());
    EXPECT_EQ(made->tls.client_key_pem, slurp(key));
    EXPECT_TRUE(qm::kube::build_client(*made).has_value());
  }
  EXPECT_APP_ERROR(
      config_for_context(kubeconfig(R"({"server":"https://h"})",
                                    R"({"client-certificate-data":")" +
                                        qm::kube::base64_encode(qm::test::test_certificate().cert_pem) +
                                        R"(","client-key-data":")" + qm::kube::base64_encode("garbage") + R"("})"),
                         "c", env_of({})),
      "failed to load client key: no PEM private key found");
}

}  // namespace
