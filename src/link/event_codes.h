#pragma once

#include <optional>
#include <span>

namespace raidmon::link {

/// The text a code beyond its type's table gets.
inline constexpr const char* kUnknownEventText = "Unknown Event";

/// One code of a controller event type, for the event list and the report alike.
struct EventCode {
    const char* text; // the controllers' own, trailing blanks included
    int level;        // 1 urgent, 2 serious, 3 warning, 4 information
    /// The report's event-type column, where it differs from `text`.
    const char* reportText = nullptr;

    [[nodiscard]] const char* ReportText() const {
        return reportText != nullptr ? reportText : text;
    }
};

/// The codes of an event record type, indexed by code: 1 raid set, 2 volume set, 3 device,
/// 4 host, 5 hardware monitor, 6 named object; none for any other type (0 is an empty record).
[[nodiscard]] std::optional<std::span<const EventCode>> EventCodesOfType(int type);

} // namespace raidmon::link
