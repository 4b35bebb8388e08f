#pragma once
// The error value of every loader and command. The page never sees it: it sees its display text.
#include <cstddef>
#include <string>
#include <system_error>
#include <variant>

#include "error/client_error.hpp"

namespace qm {

class AppError {
 public:
  enum class Kind { cluster_client, kubeconfig_file, json, yaml, io, other };

  struct Json {
    std::string message;
    std::size_t line = 0;  // 0 when there is no position
    std::size_t column = 0;
  };
  struct Io {
    std::error_code code;  // set for an operating-system or library error code
    std::string message;   // used when `code` is empty: an error that carries its own message
  };

  // An empty `Other` error. Result<T>::error() needs a default value for a result that holds no error.
  AppError() : v_(Other{}) {}

  static AppError other(std::string text);
  static AppError io(std::error_code code);
  static AppError io_message(std::string message);
  static AppError json(std::string message, std::size_t line, std::size_t column);
  static AppError yaml(std::string problem);
  static AppError kubeconfig(std::string text);
  static AppError cluster(ClientError error);

  Kind kind() const;
  // The payload of each kind, or null for another kind.
  const ClientError* cluster_error() const { return std::get_if<ClientError>(&v_); }
  const Json* json_error() const { return std::get_if<Json>(&v_); }
  const Io* io_error() const { return std::get_if<Io>(&v_); }
  // The Status a cluster answered with, when this is a cluster error that carries one.
  const StatusDetails* status_details() const {
    const ClientError* client = cluster_error();
    return client ? client->status_details() : nullptr;
  }
  // The text of the kubeconfig, YAML or other error.
  const std::string* text() const;

 private:
  struct Kubeconfig {
    std::string text;
  };
  struct Yaml {
    std::string problem;
  };
  struct Other {
    std::string text;
  };
  using Payload = std::variant<ClientError, Kubeconfig, Json, Yaml, Io, Other>;

  explicit AppError(Payload v) : v_(std::move(v)) {}
  friend std::string display_app_error(const AppError& error);

  Payload v_;
};

// The display text of an error. Never fails.
std::string display_app_error(const AppError& error);

// The rejection value of a command: the display text as one JSON string.
std::string app_error_to_string(const AppError& error);

// "{strerror text} (os error {code})" for an errno value.
std::string os_error_text(int errno_value);

}  // namespace qm
