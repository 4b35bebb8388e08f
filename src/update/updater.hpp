#pragma once
// Checking the update service for a newer version, and downloading, verifying and installing it in place of the
// running executable.
#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "error/result.hpp"
#include "kube/config.hpp"
#include "update/minisign.hpp"
#include "update/service.hpp"

namespace qm::update {

struct FetchOptions {
  // Establishing a connection (DNS, TCP, proxy CONNECT, TLS).
  std::chrono::steady_clock::duration connect_timeout = std::chrono::seconds(10);
  // The whole of a check, from connecting to the manifest's last byte.
  std::chrono::steady_clock::duration check_timeout = std::chrono::seconds(30);
  // The longest a download may wait for its next bytes.
  std::chrono::steady_clock::duration stall_timeout = std::chrono::seconds(60);
  // A download larger than this is refused (announced) or stopped (arriving).
  std::uint64_t download_limit = std::uint64_t{512} << 20;
  // Trust this certificate authority instead of the system's (tests).
  std::optional<std::string> ca_pem;
  // The proxy variables (HTTPS_PROXY, NO_PROXY), read as the cluster client reads them.
  kube::Environment environment = kube::process_environment();
};

// A newer version on offer.
struct Update {
  std::string current_version;
  std::string version;
  std::string notes;
  std::string date;
  std::string url;
  Signature signature;
};

// Asks the service for its manifest. None when it offers no version newer than `current_version` for this
// platform; an error when it cannot be reached, answers with an error or sends a manifest that does not read.
[[nodiscard]] boost::asio::awaitable<Result<std::optional<Update>>> check_for_update(ServiceConfig service,
                                                                                     std::string current_version,
                                                                                     FetchOptions options = {});

struct DownloadProgress {
  std::function<void(std::optional<std::uint64_t> content_length)> started;
  std::function<void(std::uint64_t chunk_length)> received;
};

// The text of the failure when the executable's folder cannot be written: such a copy was installed by the
// system's package manager, which updates it.
std::string package_manager_text(const std::filesystem::path& folder);

// Downloads `update` into a private temporary file beside `executable`, verifies its signature against
// `public_key` and then replaces `executable` with it atomically. On any failure the temporary file is gone and
// `executable` is untouched.
[[nodiscard]] boost::asio::awaitable<Result<void>> download_and_install(Update update, PublicKey public_key,
                                                                        std::filesystem::path executable,
                                                                        DownloadProgress progress,
                                                                        FetchOptions options = {});

}  // namespace qm::update
