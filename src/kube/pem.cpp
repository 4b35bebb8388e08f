/*
 * Checks PEM text with OpenSSL and builds the client's TLS context from it. The two checks parse
 * the material and discard the result, returning only success or a reason. They judge or word
 * failures through OpenSSL's per-thread error queue, so each clears it on entry and again on
 * failure. make_tls_context loads its material on its own and does not call the checks.
 */
#include "kube/pem.hpp"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <boost/asio/ssl/context.hpp>

#include "kube/config.hpp"

namespace qm::kube {

namespace {

struct BioFree {
  void operator()(BIO* b) const { BIO_free(b); }
};
using Bio = std::unique_ptr<BIO, BioFree>;

// The BIO reads the caller's bytes in place, so `pem` must outlive it.
Bio memory_bio(std::string_view pem) { return Bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()))); }

// The reason of OpenSSL's most recent error, and the queue cleared.
std::string openssl_reason(std::string_view fallback) {
  // The code is taken before the queue is cleared, as clearing discards it.
  unsigned long code = ERR_peek_last_error();
  ERR_clear_error();
  if (code == 0) return std::string(fallback);
  const char* reason = ERR_reason_error_string(code);
  return reason ? reason : std::string(fallback);
}

}  // namespace

boost::system::result<void, std::string> check_certificates(std::string_view pem) {
  // An error left by earlier OpenSSL work on this thread would otherwise be taken for a broken
  // certificate below.
  ERR_clear_error();
  Bio bio = memory_bio(pem);
  int count = 0;
  while (X509* cert = PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr)) {
    X509_free(cert);
    ++count;
  }
  // The loop ends with "no start line" after the last certificate; anything else is a broken certificate.
  unsigned long code = ERR_peek_last_error();
  if (code != 0 && !(ERR_GET_LIB(code) == ERR_LIB_PEM && ERR_GET_REASON(code) == PEM_R_NO_START_LINE))
    return openssl_reason("invalid certificate");
  ERR_clear_error();
  // Text with no certificate at all also ends in "no start line", so only the count tells it
  // apart.
  if (count == 0) return std::string("no certificate found");
  return {};
}

boost::system::result<void, std::string> check_private_key(std::string_view pem) {
  ERR_clear_error();
  Bio bio = memory_bio(pem);
  EVP_PKEY* key = PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr);
  if (!key) {
    // OpenSSL's decoders leave a queue whose last entry ("unsupported") says less than this does.
    ERR_clear_error();
    return std::string(pem.find("-----BEGIN") == std::string_view::npos
                           ? "no PEM private key found"
                           : "not a readable RSA, EC or PKCS#8 private key");
  }
  EVP_PKEY_free(key);
  return {};
}

boost::system::result<std::shared_ptr<boost::asio::ssl::context>, std::string> make_tls_context(
    const TlsConfig& tls, std::string_view cert_pem, std::string_view key_pem) {
  namespace ssl = boost::asio::ssl;
  auto fail = [](const boost::system::error_code& ec) { return "OpenSSL tls error: " + ec.message(); };
  auto ctx = std::make_shared<ssl::context>(ssl::context::tls_client);
  boost::system::error_code ec;
  ctx->set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 | ssl::context::no_sslv3 |
                       ssl::context::no_tlsv1 | ssl::context::no_tlsv1_1,
                   ec);
  if (ec) return fail(ec);
  // A configured authority is used instead of the system's trust store, not in addition to it.
  if (tls.ca_pem) {
    ctx->add_certificate_authority(boost::asio::buffer(*tls.ca_pem), ec);
  } else {
    ctx->set_default_verify_paths(ec);
  }
  if (ec) return fail(ec);
  // Certificate and key are replaced as a pair, so a given certificate is not combined with the
  // configuration's key.
  if (cert_pem.empty()) {
    cert_pem = tls.client_cert_pem;
    key_pem = tls.client_key_pem;
  }
  // With either half missing, the context simply has no client certificate.
  if (!cert_pem.empty() && !key_pem.empty()) {
    ctx->use_certificate_chain(boost::asio::buffer(cert_pem.data(), cert_pem.size()), ec);
    // The certificate is loaded first so that OpenSSL can compare the key with it and report one
    // that does not belong.
    if (!ec) ctx->use_private_key(boost::asio::buffer(key_pem.data(), key_pem.size()), ssl::context::pem, ec);
    if (ec) return fail(ec);
  }
  ctx->set_verify_mode(tls.insecure_skip_verify ? ssl::verify_none : ssl::verify_peer, ec);
  if (ec) return fail(ec);
  return ctx;
}

}  // namespace qm::kube
