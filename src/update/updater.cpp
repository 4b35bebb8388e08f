/*
 * Asks the update service for a manifest and turns a newer release for this platform into an
 * Update, then downloads that release, verifies it and puts it in place of the executable. Both
 * halves reach their server through target_of, which dresses an https URL up as a cluster so that
 * the cluster client can be used. The download goes chunk by chunk into a StagedFile and a running
 * hash; the signature check stands between the last byte and the rename, and an early return
 * destroys the StagedFile, which removes it.
 */
#include "update/updater.hpp"

#include <unistd.h>

#include <boost/json/object.hpp>
#include <boost/url/parse.hpp>

#include "kube/client.hpp"
#include "platform/paths.hpp"
#include "runtime/clock.hpp"
#include "runtime/deadline.hpp"
#include "update/manifest.hpp"
#include "update/staged_file.hpp"
#include "update/version.hpp"

namespace qm::update {
namespace json = boost::json;
namespace net = boost::asio;

namespace {

// Keeps the client together with the request made for it, since both come from the same URL.
struct Target {
  kube::Client client;
  kube::Request request;
};

// Whole seconds read as seconds and anything else as milliseconds: 60000 ms gives "60 s", 1500 ms
// gives "1500 ms".
std::string seconds_text(std::chrono::steady_clock::duration duration) {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(duration).count();
  return ms % 1000 == 0 ? std::to_string(ms / 1000) + " s" : std::to_string(ms) + " ms";
}

// The default limit of 512 << 20 bytes gives "512 MiB"; a limit of 1000, no multiple of 1 << 20,
// gives "1000 bytes".
std::string mebibytes_text(std::uint64_t bytes) {
  return bytes % (1 << 20) == 0 ? std::to_string(bytes >> 20) + " MiB" : std::to_string(bytes) + " bytes";
}

// A client of the URL's server, reached as the cluster client reaches a cluster (proxy variables, the system's trust
// store, certificate verification on), and the GET of the URL's path and query.
Result<Target> target_of(std::string_view url_text, const FetchOptions& options) {
  auto url = boost::urls::parse_uri(url_text);
  // Plain http is refused here, before a client exists, so neither the manifest nor the download
  // is requested without TLS.
  if (!url || url->scheme() != "https" || !url->has_authority() || url->encoded_host().empty()) {
    return AppError::other("the update address is not an https URL: " + std::string(url_text));
  }
  json::object cluster{{"server", "https://" + std::string(url->encoded_authority())}};
  json::object kubeconfig{
      {"clusters", json::array{json::object{{"name", "update-service"}, {"cluster", cluster}}}},
      {"contexts", json::array{json::object{{"name", "update-service"},
                                            {"context", json::object{{"cluster", "update-service"}}}}}}};
  // The context name must match the one in the object above, which in turn names the cluster
  // holding the server.
  auto config = kube::config_for_context(kubeconfig, "update-service", options.environment);
  if (!config) return config.error();
  if (options.ca_pem) config->tls.ca_pem = *options.ca_pem;
  kube::ClientOptions client_options;
  client_options.connect_timeout = options.connect_timeout;
  client_options.body_limit = manifest_size_limit;  // a whole answer is only ever the manifest
  auto client = kube::build_client(std::move(*config), std::move(client_options));
  if (!client) return client.error();
  kube::Request request;
  request.path = url->encoded_path().empty() ? "/" : std::string(url->encoded_path());
  if (url->has_query()) request.path += "?" + std::string(url->encoded_query());
  request.open_ended = true;  // the download's size is counted against its own limit
  request.streamed = "update";
  return Target{std::move(*client), std::move(request)};
}

// The parameters are taken by value so that they live in the coroutine's frame across each
// suspension. The steps run from cheap to costly: the key and the running version are checked
// before a connection is made.
net::awaitable<Result<std::optional<Update>>> fetch_update(ServiceConfig service, std::string current_version,
                                                           FetchOptions options) {
  if (auto key = parse_public_key(service.public_key); !key) co_return key.error();
  auto current = parse_version(current_version);
  if (!current) co_return AppError::other("the running version " + current_version + " is not a version number");
  auto target = target_of(service.manifest_url, options);
  if (!target) co_return target.error();
  target->request.headers.emplace_back("Accept", "application/json");
  auto response = co_await target->client.send(target->request);
  if (!response) co_return response.error();
  // This must come before the status check below, which lets 204 through as a 2xx and would hand a
  // body without content to the manifest parser.
  if (response->status == 204) co_return std::nullopt;  // nothing published
  if (response->status / 100 != 2) {
    co_return AppError::other("the update service answered with status " + std::to_string(response->status));
  }
  auto manifest = parse_manifest(response->body);
  if (!manifest) co_return manifest.error();
  // An equal or older version is the normal "up to date" answer, not an error; so is a manifest
  // without an entry for this platform.
  if (!newer_than(manifest->version, *current)) co_return std::nullopt;
  auto release = manifest->platforms.find(current_platform());
  if (release == manifest->platforms.end()) co_return std::nullopt;
  // The signature is parsed during the check, so a malformed one fails here and not after a long
  // download.
  auto signature = parse_signature(release->second.signature);
  if (!signature) co_return signature.error();
  co_return Update{.current_version = std::move(current_version),
                   .version = manifest->version_text,
                   .notes = manifest->notes,
                   .date = manifest->date,
                   .url = release->second.url,
                   .signature = std::move(*signature)};
}

// Streams the body into `file`, feeding the hash and the progress; the number of bytes received.
net::awaitable<Result<std::uint64_t>> receive_body(kube::BodyStream& body, StagedFile& file, Blake2b512& hash,
                                                   const DownloadProgress& progress, const FetchOptions& options) {
  std::uint64_t received = 0;
  for (;;) {
    // The deadline is set anew for each chunk: a slow download may take any total time as long as
    // no single wait exceeds the stall timeout.
    auto chunk = co_await rt::within_deadline(rt::steady_clock(), options.stall_timeout, body.next_chunk());
    if (!chunk)
      co_return AppError::other("the update download stalled: no data for " + seconds_text(options.stall_timeout));
    if (!*chunk) co_return chunk->error();
    // Three layers are peeled off in turn: no value means the deadline passed, then an error means
    // the transfer failed, then an empty optional marks the end of the body.
    if (!**chunk) co_return received;
    const std::string& bytes = ***chunk;
    received += bytes.size();
    // Counted before the append, so the file never holds more than the limit, even when the server
    // announced no length or a wrong one.
    if (received > options.download_limit) {
      co_return AppError::other("the update is larger than " + mebibytes_text(options.download_limit));
    }
    if (auto written = file.append(bytes); !written) co_return written.error();
    hash.update(bytes);
    if (progress.received) progress.received(bytes.size());
  }
}

}  // namespace

net::awaitable<Result<void>> download_and_install(Update update, PublicKey key, std::filesystem::path executable,
                                                  DownloadProgress progress, FetchOptions options) {
  // A folder that cannot be written is found before any network traffic, since both the temporary
  // file and the rename need it.
  const std::filesystem::path folder = executable.parent_path();
  if (::access(folder.c_str(), W_OK) != 0) co_return AppError::other(package_manager_text(folder));
  auto file = StagedFile::create(folder);
  if (!file) co_return file.error();
  auto target = target_of(update.url, options);
  if (!target) co_return target.error();
  target->request.headers.emplace_back("Accept", "application/octet-stream");
  // Covers connecting and waiting for the response's start: 10 s + 60 s = 70 s with the defaults.
  auto opened = co_await rt::within_deadline(rt::steady_clock(), options.connect_timeout + options.stall_timeout,
                                             target->client.stream(target->request));
  if (!opened)
    co_return AppError::other("the update download did not start within " +
                              seconds_text(options.connect_timeout + options.stall_timeout));
  if (!*opened) co_return opened->error();
  kube::BodyStream body = std::move(**opened);
  auto announced = body.content_length();
  if (announced && *announced > options.download_limit) {
    co_return AppError::other("the update is larger than " + mebibytes_text(options.download_limit));
  }
  if (progress.started) progress.started(announced);
  Blake2b512 hash;
  auto received = co_await receive_body(body, *file, hash, progress, options);
  if (!received) co_return received.error();
  // Without an announced length there is nothing to compare, and only the signature shows whether
  // the file is complete.
  if (announced && *received != *announced) {
    co_return AppError::other("the update download ended after " + std::to_string(*received) + " of " +
                              std::to_string(*announced) + " bytes");
  }
  std::string signed_bytes;
  // A prehashed signature covers the 64-byte BLAKE2b-512 digest, which was built while streaming.
  // The other kind covers the file's bytes themselves, so the whole file has to be read into
  // memory.
  if (update.signature.prehashed) {
    auto digest = hash.finish();
    signed_bytes.assign(reinterpret_cast<const char*>(digest.data()), digest.size());
  } else {
    auto whole = file->read_all(options.download_limit);
    if (!whole) co_return whole.error();
    signed_bytes = std::move(*whole);
  }
  if (auto verified = verify(key, update.signature, signed_bytes); !verified) co_return verified.error();
  co_return file->replace(executable);
}

std::string package_manager_text(const std::filesystem::path& folder) {
  return "this copy of Quillmarsh cannot update itself because its folder " + platform::path_text(folder) +
         " is not writable; update it through your system's package manager";
}

net::awaitable<Result<std::optional<Update>>> check_for_update(ServiceConfig service, std::string current_version,
                                                               FetchOptions options) {
  // Copied first, because options is moved into fetch_update in the same call and the limit is
  // needed again for the message.
  auto limit = options.check_timeout;
  auto outcome = co_await rt::within_deadline(rt::steady_clock(), limit,
                                              fetch_update(service, std::move(current_version), std::move(options)));
  if (!outcome) co_return AppError::other("the update service did not answer within " + seconds_text(limit));
  co_return std::move(*outcome);
}

}  // namespace qm::update
