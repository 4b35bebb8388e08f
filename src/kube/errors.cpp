/*
 * Turns failures into AppError values that wrap a ClientError, so callers supply the cause and the
 * wording is fixed here. Most functions only pick the error kind and add a prefix; status_error
 * also decodes the server's answer to choose between two forms. The JSON path is a chain:
 * answer_json passes a parse failure to deserialize_error, which adds its prefix and hands over to
 * client_error.
 */
#include "kube/errors.hpp"

#include <boost/json/parse.hpp>

namespace qm::kube {

namespace {
ClientError link(ClientErrorKind kind, std::string text) { return ClientError::link(kind, std::move(text)); }
}  // namespace

AppError connect_error(std::string cause) {
  // Two links: the fixed text is the outer one and the given cause hangs beneath it.
  return AppError::cluster(link(ClientErrorKind::connect, "client error (Connect)")
                               .caused_by(link(ClientErrorKind::other, std::move(cause))));
}

AppError transport_error(std::string cause) {
  return AppError::cluster(link(ClientErrorKind::other, "BeastError: " + cause));
}

AppError stream_error(std::string cause, std::string_view stream) {
  return AppError::cluster(
      link(ClientErrorKind::other, "Error reading " + std::string(stream) + " stream: " + std::move(cause)));
}

AppError auth_error(std::string text) {
  return AppError::cluster(link(ClientErrorKind::authentication, std::move(text)));
}

AppError plugin_start_error(std::string os_text) {
  return AppError::cluster(ClientError::plugin_not_started(std::move(os_text)));
}

AppError plugin_failed_error(PluginFailure failure) {
  return AppError::cluster(ClientError::plugin_failed(std::move(failure)));
}

AppError status_error(unsigned http_status, std::string_view body) {
  boost::system::error_code ec;
  auto value = boost::json::parse(body, ec);
  if (!ec && value.is_object()) {
    const auto& o = value.get_object();
    auto text = [&](std::string_view key) {
      auto it = o.find(key);
      // A missing key and a value that is not a string both read as empty text.
      return it != o.end() && it->value().is_string() ? std::string(it->value().get_string()) : std::string();
    };
    auto status = o.find("status");
    auto code = o.find("code");
    // Either test is enough. A Pod, for example, fails both: its kind differs and its "status" is
    // an object, not a string.
    bool is_status = (o.contains("kind") && text("kind") == "Status") ||
                     (status != o.end() && status->value().is_string() && code != o.end() && code->value().is_number());
    if (is_status) {
      // The body's own code wins over the HTTP status, which steps in when the code is absent or
      // not a signed integer.
      int c = code != o.end() && code->value().is_int64() ? static_cast<int>(code->value().get_int64())
                                                          : static_cast<int>(http_status);
      return AppError::cluster(ClientError::status(text("message"), text("reason"), c));
    }
  }
  return AppError::cluster(ClientError::unparsable_status(body, static_cast<int>(http_status)));
}

AppError client_error(std::string text) { return AppError::cluster(link(ClientErrorKind::other, std::move(text))); }

AppError deserialize_error(std::string cause) { return client_error("Error deserializing response: " + cause); }

Result<boost::json::value> answer_json(std::string_view body, JsonParseOptions options) {
  auto document = json_parse(body, std::move(options));
  if (!document) return deserialize_error(display_app_error(document.error()));
  return std::move(*document);
}

}  // namespace qm::kube
