/*
 * Answers the web view's requests under the application's own URI scheme with files built into the
 * executable. For each request on_request takes host and path from the URI, serve_asset finds the
 * file in a sorted table and decompresses it, and the result goes to WebKit as an in-memory stream
 * with its headers. Nothing is cached, so a file requested twice is decompressed twice.
 */
#include "shell/asset_scheme.hpp"

#include <brotli/decode.h>
#include <webkit2/webkit2.h>

#include <algorithm>

#include "error/fatal.hpp"

namespace qm::shell {
namespace {

// The stored bytes come from our own build; a file that does not decompress means the executable is damaged.
std::string decompress(const package::EmbeddedFile& file) {
  std::string plain(file.plain_size, '\0');
  std::size_t size = plain.size();
  auto* out = reinterpret_cast<std::uint8_t*>(plain.data());
  // Both checks are needed: content longer than plain_size does not fit and fails in the decoder,
  // while shorter content decodes well and shows only in `size`, such as 900 where 1000 was
  // recorded.
  if (BrotliDecoderDecompress(file.stored.size(), file.stored.data(), &size, out) != BROTLI_DECODER_RESULT_SUCCESS ||
      size != file.plain_size) {
    fatal("embedded file " + std::string(file.path) + " is damaged");
  }
  return plain;
}

AssetResponse not_found() {
  return AssetResponse{
      .status = 404, .mime = "text/plain; charset=utf-8", .body = "not found", .content_security_policy = {}};
}

}  // namespace

AssetResponse serve_asset(const package::Context& context, std::string_view host, std::string_view path) {
  if (host != "localhost") return not_found();
  if (path.empty() || path == "/") path = "/index.html";
  // Needs the files sorted by path. A miss lands on the next greater entry, hence the comparison
  // below: with /app.js and /index.html stored, /b.js lands on /index.html and gets a 404.
  auto it = std::lower_bound(context.files.begin(), context.files.end(), path,
                             [](const package::EmbeddedFile& file, std::string_view p) { return file.path < p; });
  if (it == context.files.end() || it->path != path) return not_found();
  AssetResponse response{
      .status = 200, .mime = std::string(it->mime), .body = decompress(*it), .content_security_policy = {}};
  if (it->mime.starts_with("text/html")) response.content_security_policy = context.content_security_policy;
  return response;
}

namespace {

void on_request(WebKitURISchemeRequest* request, gpointer user_data) {
  const auto& context = *static_cast<const package::Context*>(user_data);
  g_autoptr(GUri) uri = g_uri_parse(webkit_uri_scheme_request_get_uri(request), G_URI_FLAGS_NONE, nullptr);
  // A URI that does not parse gives an empty host, which serve_asset answers with 404.
  const char* host = uri ? g_uri_get_host(uri) : nullptr;
  AssetResponse answer = serve_asset(context, host ? host : "", webkit_uri_scheme_request_get_path(request));

  // The text moves to the heap because WebKit may read the stream after this function returns; the
  // bytes point into it without a copy and delete it with their last reference.
  auto* body = new std::string(std::move(answer.body));
  g_autoptr(GBytes) bytes = g_bytes_new_with_free_func(
      body->data(), body->size(), [](gpointer data) { delete static_cast<std::string*>(data); }, body);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
  webkit_uri_scheme_response_set_status(response, answer.status, answer.status == 200 ? "OK" : "Not Found");
  webkit_uri_scheme_response_set_content_type(response, answer.mime.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", answer.mime.c_str());
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  if (!answer.content_security_policy.empty()) {
    soup_message_headers_append(headers, "Content-Security-Policy", answer.content_security_policy.c_str());
  }
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

}  // namespace

void register_asset_scheme(WebKitWebContext* web_context, const package::Context& context) {
  // The const_cast only fits the C signature: on_request reads the context as const, and without a
  // destroy function WebKit does not free it.
  webkit_web_context_register_uri_scheme(web_context, context.scheme.c_str(), on_request,
                                         const_cast<package::Context*>(&context), nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context);
  webkit_security_manager_register_uri_scheme_as_secure(security, context.scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, context.scheme.c_str());
}

}  // namespace qm::shell
