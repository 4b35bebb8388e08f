#pragma once
// Credential plugins (client.authentication.k8s.io v1 and v1beta1): run the configured program and read the
// ExecCredential it prints.
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "error/result.hpp"
#include "kube/config.hpp"

namespace qm::kube {

struct ExecCredential {
  std::string token;
  std::string client_cert_pem;
  std::string client_key_pem;
  std::optional<std::chrono::system_clock::time_point> expires;  // absent: valid until refused
};

// Runs the plugin once: standard input is /dev/null, standard output and error are read concurrently, the exit
// status is collected on `blocking`. Failures carry the texts the user sees.
[[nodiscard]] boost::asio::awaitable<Result<ExecCredential>> run_exec_plugin(const ExecAuth& exec,
                                                                             boost::asio::any_io_executor blocking);

// The parts that need no process, for tests of their edge cases.
Result<ExecCredential> parse_exec_credential(std::string_view stdout_text, std::string_view api_version);
std::optional<std::chrono::system_clock::time_point> parse_rfc3339(std::string_view text);

}  // namespace qm::kube
