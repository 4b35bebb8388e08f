#pragma once
// The request of a container's log, built from what the page asked for, and its opening.
#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "error/result.hpp"
#include "kube/client.hpp"
#include "kube/request.hpp"

namespace qm::sessions {

struct LogOptions {
  std::optional<std::string> container;  // the pod's only container when absent
  bool follow = true;                    // keep reading what the container writes from now on
  bool previous = false;                 // the instance before the last restart (never followed)
  std::int64_t tail_lines = 1000;
  bool timestamps = false;
};

// The options of the page's arguments: the previous instance is read once, the current one is followed; 1000
// lines of history unless told otherwise.
LogOptions log_options(std::optional<std::string> container, std::optional<std::int64_t> tail_lines,
                       std::optional<bool> previous, std::optional<bool> timestamps);

// GET /api/v1/namespaces/{namespace}/pods/{pod}/log with the query pairs container, follow, previous, tailLines and
// timestamps, in that order, each only when it applies. A namespace or pod name that could change what the path
// addresses is refused.
Result<kube::Request> log_request(std::string_view namespace_name, std::string_view pod, const LogOptions& options);

// Sends the log request on `client`: the answer's body once its head is in, the server having accepted the request;
// the server's refusal, or a refused name, is the error.
[[nodiscard]] boost::asio::awaitable<Result<kube::BodyStream>> open_log(const kube::Client& client,
                                                                        std::string_view namespace_name,
                                                                        std::string_view pod,
                                                                        const LogOptions& options);

}  // namespace qm::sessions
