/*
 * Writes and reads zero-terminated text in fixed-width record fields without cutting a UTF-8
 * character in two.
 */
#include "books/book_records.h"

#include <cstring>

namespace raidmon::books {

void PutText(char* field, std::size_t width, std::string_view text) {
    std::size_t size = text.size();
    if (size > width - 1) {
        size = width - 1;
        // Drop a character whose bytes would be cut (continuation bytes are 10xxxxxx).
        while (size > 0 && (static_cast<unsigned char>(text[size]) & 0xC0) == 0x80) {
            --size;
        }
    }
    std::memset(field, 0, width);
    std::memcpy(field, text.data(), size);
}

std::string_view GetText(const char* field, std::size_t width) {
    // A field with no zero byte is read to its full width.
    const void* zero = std::memchr(field, 0, width);
    return std::string_view(
        field,
        zero != nullptr ? static_cast<std::size_t>(static_cast<const char*>(zero) - field) : width);
}

} // namespace raidmon::books
