#pragma once
// Checks of PEM material from kubeconfigs and credential plugins, and the TLS context made from it. The
// OpenSSL and Asio types stay in the .cpp files that use them.
#include <boost/system/result.hpp>
#include <memory>
#include <string>
#include <string_view>

namespace boost::asio::ssl {
class context;
}

namespace qm::kube {

struct TlsConfig;

// At least one certificate and nothing unreadable; the error is OpenSSL's reason.
boost::system::result<void, std::string> check_certificates(std::string_view pem);
// One private key: RSA, EC or PKCS#8.
boost::system::result<void, std::string> check_private_key(std::string_view pem);

// The client side TLS context: the certificate authority (or the system trust store), verification on unless
// skipped, and the client certificate: `cert_pem`/`key_pem` when given (a credential plugin's), else the
// configuration's. The error is "OpenSSL tls error: {reason}".
boost::system::result<std::shared_ptr<boost::asio::ssl::context>, std::string> make_tls_context(
    const TlsConfig& tls, std::string_view cert_pem = {}, std::string_view key_pem = {});

}  // namespace qm::kube
