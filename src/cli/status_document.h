#pragma once

#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli/arguments.h"
#include "link/qellib.h"

namespace raidmon::cli {

/// Reads one subsystem's raid sets, volume sets, devices and hardware monitor (its enclosures on
/// the SAS family) into a JSON document beside the system information it already holds.
/// Returns false with a one-line reason when a read fails; the document then holds what was read
/// before.
[[nodiscard]] bool CollectStatus(link::CQellibALL& controller, const link::_CONTROLLER_NAME& name,
                                 const link::_SYS_INFO& info, nlohmann::ordered_json* document,
                                 std::string* error);

/// What one read of a subsystem gave: its name and system information, and the document of
/// CollectStatus with "subsystem" and "system" beside (controller texts as they came).
struct SubsystemReading {
    link::_CONTROLLER_NAME name{};
    link::_SYS_INFO info{};
    nlohmann::ordered_json document;
};

/// "ADDR:PORT" of a parsed controller address.
[[nodiscard]] std::string AddressText(const ControllerAddress& target);

/// Attaches `controller` to the subsystem at `target` (a controller named ADDR:ControllerNN
/// is found first) and reads it whole once; false with a one-line reason naming the subsystem.
/// `abortCheck` (may be empty) goes to the transport: once it returns true every wait gives
/// up and the read fails.
[[nodiscard]] bool ReadSubsystem(link::CQellibALL& controller, ControllerAddress target,
                                 int timeoutSeconds, SubsystemReading* reading, std::string* error,
                                 const std::function<bool()>& abortCheck = {});

/// Something in the document that needs the administrator: an error (a failed or degraded
/// raid set or volume set, a failed device, fan or power supply, a voltage out of range) or a
/// warning (a volume set rebuilding, initializing, migrating or checked, or needing one of
/// these; a failed battery).
struct Problem {
    bool error = false;
    std::string text; // "raid set 0 degraded", "volume set 1 rebuilding 45.6%"
};

/// The problems of a document read by CollectStatus, in document order.
[[nodiscard]] std::vector<Problem> Problems(const nlohmann::ordered_json& document);

/// "error" when any problem is an error, "warning" when there are only warnings, else "normal".
[[nodiscard]] const char* HealthOf(const std::vector<Problem>& problems);

/// The document as the text lines of `raidmonctl status` (without the system section).
std::string StatusText(const nlohmann::ordered_json& document);

} // namespace raidmon::cli
