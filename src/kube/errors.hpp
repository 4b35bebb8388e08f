#pragma once
// Every failure of the cluster client is made here, so that each becomes the one text the user sees.
#include <string>
#include <string_view>

#include <boost/json/value.hpp>

#include "codec/json.hpp"
#include "error/app_error.hpp"
#include "error/result.hpp"

namespace qm::kube {

// The server could not be reached: DNS, TCP, proxy CONNECT, TLS handshake or the connect time-out.
// `cause` is the innermost text (for example "Connection refused (os error 111)").
AppError connect_error(std::string cause);
// A failure of the HTTP exchange after the connection was made.
AppError transport_error(std::string cause);
// Reading a streamed body failed: "Error reading {stream} stream: {cause}", where `stream` says what the body
// carries ("events" for a watch, "log" for a container log).
AppError stream_error(std::string cause, std::string_view stream = "events");
// A credential could not be obtained or is refused by the client itself.
AppError auth_error(std::string text);
// The credential plugin's process could not be started; `os_text` is the system's reason.
AppError plugin_start_error(std::string os_text);
// The plugin ran and failed: its program as the kubeconfig names it, its outputs and how it ended.
AppError plugin_failed_error(PluginFailure failure);
// An error answer of the server: its Status (message, reason, code), or the body when it holds none.
AppError status_error(unsigned http_status, std::string_view body);
// A failure of the client's own making (a request it cannot build, an answer it cannot decode).
AppError client_error(std::string text);
// An answer the client cannot decode; `cause` says why (the JSON reader's text, for example).
AppError deserialize_error(std::string cause);
// An answer body read as JSON; a body that does not read is the client's deserializing error.
Result<boost::json::value> answer_json(std::string_view body, JsonParseOptions options = {});

}  // namespace qm::kube
