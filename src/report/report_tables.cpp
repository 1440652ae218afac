/*
 * Maps controller setting values and event codes to the texts the report prints. Index lookups go
 * through TableText, which checks the index against the table's size, so an out-of-range value
 * from the controller prints "Unknown" and nothing past the array is read. The time-zone table is
 * private and handed out as a span; event names come from the link layer's event-code tables.
 */
#include "report/report_tables.h"

#include <iterator>

#include "link/event_codes.h"

namespace raidmon::report {
namespace {

// The spellings below ("Chongging", the doubled blanks of "Power#1 Failed  ") are the
// controller's own and stay as they are.
constexpr const char* kTimeZones[] = {
    "(GMT-12:00)International Date Line West",
    "(GMT-11:00)Midway Island, Samoa",
    "(GMT-10:00)Hawaii",
    "(GMT-09:00)Alaska",
    "(GMT-08:00)Pacific Time(US&Canada), Tijuana",
    "(GMT-07:00)Arizona",
    "(GMT-07:00)Chihuahua, La Paz, Mazatlan",
    "(GMT-07:00)Mountain Time(US&Canada)",
    "(GMT-06:00)Central America",
    "(GMT-06:00)Central Time(US&Canada)",
    "(GMT-06:00)Guadalajara, Mexico City, Monterrey",
    "(GMT-06:00)Saskatchewan",
    "(GMT-05:00)Bogota, Lima, Quito",
    "(GMT-05:00)Eastern Time(US&Canada)",
    "(GMT-05:00)Indiana(East)",
    "(GMT-04:00)Atlantic Time(Canada)",
    "(GMT-04:00)Caracas, La Paz",
    "(GMT-04:00)Santiago",
    "(GMT-03:30)Newfoundland",
    "(GMT-03:00)Brasilia",
    "(GMT-03:00)Buenos Aires, Georgetown",
    "(GMT-03:00)Greenland",
    "(GMT-02:00)Mid-Atlantic",
    "(GMT-01:00)Azores",
    "(GMT-01:00)Cape Verde Is.",
    "(GMT)Casablanca, Monrovia",
    "(GMT)Greenwich Mean Time, Dublin, Edinburgh, Lisbon, London",
    "(GMT+01:00)Amsterdam, Berlin, Bern, Rome, Stockholm, Vienna",
    "(GMT+01:00)Belgrade, Bratislava, Budapest, Ljubljana, Prague",
    "(GMT+01:00)Brussels, Copenhagen, Madrid, Paris",
    "(GMT+01:00)Sarajevo, Skopje, Warsaw, Zagreb",
    "(GMT+01:00)West Central Africa",
    "(GMT+02:00)Athens, Beirut, Istanbul, Minsk",
    "(GMT+02:00)Bucharest",
    "(GMT+02:00)Cairo",
    "(GMT+02:00)Harare, Pretoria",
    "(GMT+02:00)Helsinki, Kyiv, Riga, Sofia, Tallinn, Vilnius",
    "(GMT+02:00)Jerusalem",
    "(GMT+03:00)Baghdad",
    "(GMT+03:00)Kuwait, Riyadh",
    "(GMT+03:00)Moscow, St. Petersburg, Volgograd",
    "(GMT+03:00)Nairobi",
    "(GMT+03:30)Tehran",
    "(GMT+04:00)Abu Dhabi, Muscat",
    "(GMT+04:00)Baku, Tbilisi, Yerevan",
    "(GMT+04:30)Kabul",
    "(GMT+05:00)Ekaterinburg",
    "(GMT+05:00)Islamabad, Karachi, Tashkent",
    "(GMT+05:30)Chennai, Kolkata, Mumbai, New Delhi",
    "(GMT+05:45)Kathmandu",
    "(GMT+06:00)Almaty, Novosibirsk",
    "(GMT+06:00)Astana, Dhaka",
    "(GMT+06:00)Sri Jayawardenepura",
    "(GMT+06:30)Rangoon",
    "(GMT+07:00)Bangkok, Hanoi, Jakarta",
    "(GMT+07:00)Krasnoyarsk",
    "(GMT+08:00)Beijing, Chongging, Hong Kong, Urumqi",
    "(GMT+08:00)Irkutsk, Ulaan Bataar",
    "(GMT+08:00)Kuala Lumpur, Singapore",
    "(GMT+08:00)Perth",
    "(GMT+08:00)Taipei",
    "(GMT+09:00)Osaka, Sapporo, Tokyo",
    "(GMT+09:00)Seoul",
    "(GMT+09:00)Yakutsk",
    "(GMT+09:30)Adelaide",
    "(GMT+09:30)Darwin",
    "(GMT+10:00)Brisbane",
    "(GMT+10:00)Canberra, Melbourne, Sydney",
    "(GMT+10:00)Guam, Port Moresby",
    "(GMT+10:00)Hobart",
    "(GMT+10:00)Vladivostok",
    "(GMT+11:00)Magadan, Solomon Is., New Caledonia",
    "(GMT+12:00)Auckland, Wellington",
    "(GMT+12:00)Fiji, Kamchatka, Marshall Is.",
    "(GMT+13:00)Nuku'alofa",
};
// Pins the length so that adding or dropping a zone fails to compile; the controller's time-zone
// values index this list by position.
static_assert(std::size(kTimeZones) == 75);

} // namespace

const char* TableText(TextTable table, std::uint32_t index) {
    // The index is unsigned, so only 0 to size()-1 picks an entry; with the two on/off texts, 1
    // gives "Enabled" and 2 gives "Unknown".
    return index < table.size() ? table[index] : "Unknown";
}

TextTable TimeZoneTexts() {
    // The array converts to a span over all 75 entries; its static storage keeps the span valid
    // for the whole run.
    return kTimeZones;
}

const char* EventCodeText(std::uint8_t type, std::uint8_t code) {
    const auto codes = link::EventCodesOfType(type);
    // A type without a code table yields null, which FormatEventRow takes as an unknown type,
    // leaving the device and event columns blank.
    if (!codes) {
        return nullptr;
    }
    // A code past the type's names still gets a text here, so the row keeps its device column.
    return code < codes->size() ? (*codes)[code].ReportText() : link::kUnknownEventText;
}

} // namespace raidmon::report
