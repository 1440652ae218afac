/*
 * Exposes the constexpr key table as a span and names each KeyType as the manual page and the
 * check print it; any other value gives "?".
 */
#include "settings/key_table.h"

namespace raidmon::settings {

std::span<const KeyInfo> KeyTable() {
    return kKeyTable;
}

std::string_view KeyTypeName(KeyType type) {
    switch (type) {
    case KeyType::Bool:
        return "bool";
    case KeyType::Int:
        return "int";
    case KeyType::String:
        return "string";
    case KeyType::Enum:
        return "enum";
    case KeyType::BitMask:
        return "bit mask";
    }
    return "?";
}

} // namespace raidmon::settings
