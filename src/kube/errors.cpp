#include "kube/errors.hpp"

#include <boost/json/parse.hpp>

namespace qm::kube {

namespace {
constexpr size_t kShownBodyLimit = 4096;

ClientError link(ClientErrorKind kind, std::string text) { return ClientError::link(kind, std::move(text)); }

// An error body shown to the user is capped; the cut never splits a UTF-8 sequence.
std::string capped_body(std::string_view body) {
  if (body.size() <= kShownBodyLimit) return std::string(body);
  size_t cut = kShownBodyLimit;
  while (cut > 0 && (static_cast<unsigned char>(body[cut]) & 0xc0) == 0x80) --cut;
  return std::string(body.substr(0, cut)) + "... (" + std::to_string(body.size() - cut) + " more bytes)";
}
}  // namespace

AppError connect_error(std::string cause) {
  return AppError::cluster(
      link(ClientErrorKind::Connect, "client error (Connect)").caused_by(link(ClientErrorKind::Other, std::move(cause))));
}

AppError transport_error(std::string cause) {
  return AppError::cluster(link(ClientErrorKind::Other, "BeastError: " + cause));
}

AppError stream_error(std::string cause) {
  return AppError::cluster(link(ClientErrorKind::Other, "Error reading events stream: " + cause));
}

AppError auth_error(std::string text) { return AppError::cluster(link(ClientErrorKind::Auth, std::move(text))); }

AppError plugin_start_error(std::string os_text) {
  return AppError::cluster(link(ClientErrorKind::PluginStart, std::move(os_text)));
}

AppError plugin_failed_error(std::string_view program, std::string detail) {
  return AppError::cluster(link(ClientErrorKind::PluginFailed, "Credential plugin `" + std::string(program) +
                                                                   "` failed: " + detail +
                                                                   ". Try running it in a terminal or re-login to "
                                                                   "your cloud CLI."));
}

AppError status_error(unsigned http_status, std::string_view body) {
  boost::system::error_code ec;
  auto value = boost::json::parse(body, ec);
  if (!ec && value.is_object()) {
    const auto& o = value.get_object();
    auto text = [&](std::string_view key) {
      auto it = o.find(key);
      return it != o.end() && it->value().is_string() ? std::string(it->value().get_string()) : std::string();
    };
    auto status = o.find("status");
    auto code = o.find("code");
    bool is_status = (o.contains("kind") && text("kind") == "Status") ||
                     (status != o.end() && status->value().is_string() && code != o.end() &&
                      code->value().is_number());
    if (is_status) {
      int c = code != o.end() && code->value().is_int64() ? static_cast<int>(code->value().get_int64())
                                                         : static_cast<int>(http_status);
      return AppError::cluster(ClientError::status(text("message"), text("reason"), c));
    }
  }
  return AppError::cluster(ClientError::unparsable_status(capped_body(body)));
}

AppError client_error(std::string text) { return AppError::cluster(link(ClientErrorKind::Other, std::move(text))); }

}  // namespace qm::kube
