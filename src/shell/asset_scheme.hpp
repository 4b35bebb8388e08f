#pragma once
// Serves the embedded page from the application's own URI scheme.
#include <string>
#include <string_view>

#include "package/package.hpp"

typedef struct _WebKitWebContext WebKitWebContext;

namespace qm::shell {

struct AssetResponse {
  int status = 200;
  std::string mime;
  std::string body;
  // The content security policy to send with the answer; empty for anything but HTML.
  std::string content_security_policy;
};

// The answer for a request of `path` on `host` ("/" stands for "/index.html"). Only "localhost" is served.
AssetResponse serve_asset(const package::Context& context, std::string_view host, std::string_view path);

// Registers the scheme on the web context; `context` must outlive it.
void register_asset_scheme(WebKitWebContext* web_context, const package::Context& context);

}  // namespace qm::shell
