#pragma once
// The one way every metrics read reaches the cluster: a GET of a metrics API path under a deadline. A cluster
// without a metrics server is a normal state, told apart from a real failure: its answer is no value.
#include <boost/asio/awaitable.hpp>
#include <boost/json/value.hpp>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "error/result.hpp"
#include "kube/client.hpp"
#include "runtime/clock.hpp"

namespace qm::metrics {

// How long one request of the metrics commands may take, from sending to the last byte of its answer.
inline constexpr std::chrono::seconds request_deadline{30};

// "/apis/metrics.k8s.io/v1beta1/nodes".
std::string node_metrics_path();
// All pods ("/apis/metrics.k8s.io/v1beta1/pods") when the namespace is empty, else that namespace's pods; the
// namespace passes the segment check of every path.
Result<std::string> pod_metrics_path(std::string_view namespace_name);
// One pod's metrics; both names pass the segment check.
Result<std::string> one_pod_metrics_path(std::string_view namespace_name, std::string_view pod);

// The whole answer of `request` read as a text, or the request's error; a server that has not answered all of it
// within the deadline on `clock` is "timed out after 30 s waiting for {path}".
[[nodiscard]] boost::asio::awaitable<Result<std::string>> request_within_deadline(const kube::Client& client,
                                                                                  kube::Request request,
                                                                                  rt::Clock& clock);

// The metrics API's answer to a GET of `path` as JSON (any JSON form); no value when the metrics API is absent
// (the server answered 404 or 503). Every other failure is returned as it is: another status, a transport
// failure, a body that is not JSON, the deadline; and a path that cannot be a request target (a space in a name,
// for example) fails before anything is sent: "invalid request path "{path}": {the URL parser's message}".
[[nodiscard]] boost::asio::awaitable<Result<std::optional<boost::json::value>>> fetch_metrics_json(
    const kube::Client& client, std::string path, rt::Clock& clock);

}  // namespace qm::metrics
