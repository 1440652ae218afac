/*
 * Decides from a request's Accept-Encoding whether a metrics page goes out gzipped, compresses the
 * page in one zlib pass at the fastest level, and hands the body to httplib through a sized
 * content provider. SetPageResponse ties the two helpers together and sets the encoding and Vary
 * headers.
 */
#include "metrics/page_response.h"

#include <zlib.h>

#include <cstdlib>
#include <memory>
#include <stdexcept>

#include <httplib.h>

namespace raidmon::metrics {
namespace {

std::string Trimmed(const std::string& text) {
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

std::string Lower(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return text;
}

} // namespace

bool AcceptsGzip(const std::string& acceptEncoding) {
    std::size_t start = 0;
    // The loop runs once even for an empty header; its single empty item matches nothing, so the
    // result is false.
    while (start <= acceptEncoding.size()) {
        std::size_t end = acceptEncoding.find(',', start);
        if (end == std::string::npos) {
            end = acceptEncoding.size();
        }
        const std::string item = acceptEncoding.substr(start, end - start);
        const std::size_t semicolon = item.find(';');
        const std::string coding = Lower(Trimmed(item.substr(0, semicolon)));
        // Example: "gzip;q=0, *" refuses gzip because its q is 0 but accepts through "*", so the
        // result is true.
        if (coding == "gzip" || coding == "x-gzip" || coding == "*") {
            bool refused = false;
            if (semicolon != std::string::npos) {
                const std::string parameter = Lower(Trimmed(item.substr(semicolon + 1)));
                if (parameter.rfind("q=", 0) == 0) {
                    // strtod reads the number after "q=", so q=0.000 refuses just as q=0 does,
                    // while q=0.5 accepts.
                    refused = std::strtod(parameter.c_str() + 2, nullptr) <= 0.0;
                }
            }
            if (!refused) {
                return true;
            }
        }
        start = end + 1;
    }
    return false;
}

std::string GzipFast(const std::string& text) {
    z_stream stream{};
    // 15 + 16: a gzip header and trailer around the deflate stream.
    if (deflateInit2(&stream, Z_BEST_SPEED, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        throw std::runtime_error("the page cannot be compressed: zlib cannot start");
    }
    // Sized above deflateBound so that a single deflate call with Z_FINISH can write the whole
    // stream and reach Z_STREAM_END.
    std::string out(deflateBound(&stream, static_cast<uLong>(text.size())) + 32, '\0');
    // zlib takes a non-const input pointer but never writes through it.
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    stream.avail_in = static_cast<uInt>(text.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    const int result = deflate(&stream, Z_FINISH);
    const std::size_t written = stream.total_out;
    // The stream is ended before the result is checked, so its memory is freed on the failing path
    // too.
    deflateEnd(&stream);
    if (result != Z_STREAM_END) {
        throw std::runtime_error("the page cannot be compressed: zlib stopped early");
    }
    out.resize(written);
    return out;
}

void SetPageResponse(const httplib::Request& request, httplib::Response& response,
                     std::string page) {
    // Shared with the provider's lambda, which keeps the body alive after this function returns,
    // for as long as the response holds the provider.
    auto body = std::make_shared<std::string>();
    if (AcceptsGzip(request.get_header_value("Accept-Encoding"))) {
        *body = GzipFast(page);
        response.set_header("Content-Encoding", "gzip");
    } else {
        *body = std::move(page);
    }
    // Set in both branches, so caches keep the gzipped and plain answers apart.
    response.set_header("Vary", "Accept-Encoding");
    const std::size_t size = body->size();
    response.set_content_provider(
        size, kPageContentType,
        [body](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
            return sink.write(body->data() + offset, length);
        });
}

} // namespace raidmon::metrics
