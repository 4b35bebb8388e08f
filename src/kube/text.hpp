#pragma once
// Small text helpers of the cluster client.
#include <boost/system/result.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace qm::kube {

std::optional<std::string> base64_decode(std::string_view text);  // white space ignored; nullopt when invalid
std::string base64_encode(std::string_view bytes);

// The whole of a small file (certificates, keys, tokens); the error is "failed to read '{path}': {os text}".
boost::system::result<std::string, std::string> read_small_file(const std::string& path);

bool valid_utf8(std::string_view text);
std::string ascii_lower(std::string_view text);
std::string_view trim(std::string_view text);  // ASCII white space at both ends

// True when the IP address `host` equals `pattern` (an address) or lies in it (a CIDR range).
bool ip_in_range(std::string_view host, std::string_view pattern);

}  // namespace qm::kube
