#pragma once

#include <string>

namespace httplib {
struct Request;
struct Response;
} // namespace httplib

namespace raidmon::metrics {

/// The content type of a metrics page (the Prometheus text format).
inline constexpr const char* kPageContentType = "text/plain; version=0.0.4; charset=utf-8";

/// Whether an Accept-Encoding header value takes gzip (a "gzip" or "*" coding whose q is not 0).
[[nodiscard]] bool AcceptsGzip(const std::string& acceptEncoding);

/// `text` gzipped at zlib's fastest level: a scrape of a large page is compressed in a fraction
/// of the time the default level takes, for a page only slightly larger.
[[nodiscard]] std::string GzipFast(const std::string& text);

/// Answers a scrape with `page`: gzipped once, by us at the fast level, when the request takes
/// gzip, otherwise as it is.  The body goes out through a sized content provider, which the
/// HTTP server sends as given (it compresses only plain bodies, at its slow default level).
void SetPageResponse(const httplib::Request& request, httplib::Response& response,
                     std::string page);

} // namespace raidmon::metrics
