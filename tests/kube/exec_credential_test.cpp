#include <gtest/gtest.h>

#include "kube/exec_plugin.hpp"
#include "support/app_error_matchers.hpp"

namespace {
using namespace std::chrono;
using qm::kube::parse_exec_credential;
using qm::kube::parse_rfc3339;

TEST(Rfc3339, ReadsExpiryTimes) {
  const auto epoch = system_clock::time_point();
  struct {
    const char* description;
    const char* text;
    std::optional<system_clock::time_point> expected;
  } cases[] = {
      {"UTC", "2026-12-17T05:00:00Z", epoch + seconds(1797483600)},
      {"fractional seconds", "2026-12-17T05:00:00.25Z", epoch + seconds(1797483600) + milliseconds(250)},
      {"a positive offset", "2026-12-17T07:00:00+02:00", epoch + seconds(1797483600)},
      {"a negative offset", "2026-12-17T00:30:00-04:30", epoch + seconds(1797483600)},
      {"lower-case t and z", "2026-12-17t05:00:00z", epoch + seconds(1797483600)},
      {"beyond the clock's range", "2999-01-01T00:00:00Z", system_clock::time_point::max()},
      {"no zone", "2026-12-17T05:00:00", std::nullopt},
      {"a date only", "2026-12-17", std::nullopt},
      {"month 13", "2026-13-01T00:00:00Z", std::nullopt},
      {"trailing text", "2026-12-17T05:00:00Zjunk", std::nullopt},
      {"empty fraction", "2026-12-17T05:00:00.Z", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.description);
    EXPECT_EQ(parse_rfc3339(c.text), c.expected);
  }
}

TEST(ExecCredential, ReadsTokensAndCertificatesAndRefusesTheRest) {
  const std::string v1 = "client.authentication.k8s.io/v1";
  auto token = parse_exec_credential(
      R"({"apiVersion":")" + v1 +
          R"(","kind":"ExecCredential","status":{"token":"abc","expirationTimestamp":"2026-12-17T05:00:00Z"}})",
      v1);
  ASSERT_TRUE(token.has_value());
  EXPECT_EQ(token->token, "abc");
  EXPECT_TRUE(token->expires.has_value());

  auto cert = parse_exec_credential(
      R"({"apiVersion":")" + v1 + R"(","status":{"clientCertificateData":"C","clientKeyData":"K"}})", v1);
  ASSERT_TRUE(cert.has_value());
  EXPECT_EQ(cert->client_cert_pem, "C");
  EXPECT_FALSE(cert->expires.has_value());  // valid until the server refuses it

  struct {
    const char* description;
    std::string output;
    std::string text;
  } failures[] = {
      {"another API version", R"({"apiVersion":"client.authentication.k8s.io/v1beta1","status":{"token":"t"}})",
       "Authentication failed: plugin is configured to use API version client.authentication.k8s.io/v1, plugin "
       "returned version client.authentication.k8s.io/v1beta1"},
      {"a status without a credential", R"({"apiVersion":")" + v1 + R"(","status":{}})",
       "Authentication failed: plugin returned neither a token nor a client certificate and key"},
      {"a certificate without its key", R"({"apiVersion":")" + v1 + R"(","status":{"clientCertificateData":"C"}})",
       "Authentication failed: plugin returned neither a token nor a client certificate and key"},
      {"a JSON array", "[]", "Authentication failed: failed to parse plugin output: not a JSON object"},
  };
  for (const auto& f : failures) {
    SCOPED_TRACE(f.description);
    EXPECT_APP_ERROR(parse_exec_credential(f.output, v1), f.text);
  }
}

}  // namespace
