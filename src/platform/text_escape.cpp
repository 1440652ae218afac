/*
 * Converts a controller's 8-bit text to UTF-8 and escapes text for HTML pages and terminals.
 * Latin-1 bytes map straight to code points, and Big5 goes through iconv. When iconv lacks that
 * conversion, a fallback keeps only ASCII.
 */
#include "platform/text_escape.h"

#include <cerrno>
#include <cstdio>

#include <iconv.h>

namespace raidmon::platform {
namespace {

// Encodes a code point below 0x10000 in one to three bytes; U+FFFD, for example, gives EF BF BD.
void AppendUtf8(std::string& out, unsigned code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

constexpr unsigned kReplacement = 0xFFFD;

std::string Big5ToUtf8(std::string_view text) {
    iconv_t cd = ::iconv_open("UTF-8", "BIG5");
    // Without a Big5 converter, ASCII bytes are kept and every other byte becomes U+FFFD.
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        std::string out;
        for (const char c : text) {
            AppendUtf8(out, static_cast<unsigned char>(c) < 0x80 ? static_cast<unsigned char>(c)
                                                                 : kReplacement);
        }
        return out;
    }
    std::string out;
    std::string in(text);
    char* inPtr = in.data();
    std::size_t inLeft = in.size();
    char buffer[256];
    while (inLeft > 0) {
        char* outPtr = buffer;
        std::size_t outLeft = sizeof buffer;
        // iconv advances inPtr and inLeft itself; whatever it produced is appended after every
        // call, whatever the result.
        const std::size_t done = ::iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
        out.append(buffer, static_cast<std::size_t>(outPtr - buffer));
        // Any result other than -1 means all the input was converted.
        if (done != static_cast<std::size_t>(-1)) {
            break;
        }
        // E2BIG only means the 256-byte buffer filled up, so the loop goes on with an empty one.
        if (errno == E2BIG) {
            continue;
        }
        // An invalid or cut-off sequence: one replacement character for its first byte.
        AppendUtf8(out, kReplacement);
        // Skips the bad byte so conversion resumes after it. The iconv call with null arguments
        // then resets the converter's shift state.
        ++inPtr;
        --inLeft;
        ::iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    ::iconv_close(cd);
    return out;
}

} // namespace

std::string HtmlEscape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&#39;";
            break;
        default:
            out += c;
            break;
        }
    }
    return out;
}

std::string VisibleControls(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) {
            char code[5];
            // "\x" plus two hex digits is four characters, which fits code[5] with its zero; 0x1B
            // becomes "\x1B".
            std::snprintf(code, sizeof code, "\\x%02X", byte);
            out += code;
        } else {
            out += c;
        }
    }
    return out;
}

std::string ToUtf8(std::string_view text, CodePage codePage) {
    if (codePage == CodePage::Big5) {
        return Big5ToUtf8(text);
    }
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        // Latin-1 bytes equal their code points, so each byte is encoded directly: 0xE9 becomes C3
        // A9.
        AppendUtf8(out, static_cast<unsigned char>(c));
    }
    return out;
}

} // namespace raidmon::platform
