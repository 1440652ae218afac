#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "link/qellib.h"

namespace raidmon::cli {

/// Reads one subsystem's raid sets, volume sets, devices and hardware monitor (its enclosures on
/// the SAS family) into a JSON document beside the system information it already holds.
/// Returns false with a one-line reason when a read fails; the document then holds what was read
/// before.
[[nodiscard]] bool CollectStatus(link::CQellibALL& controller, const link::_CONTROLLER_NAME& name,
                                 const link::_SYS_INFO& info, nlohmann::ordered_json* document,
                                 std::string* error);

/// The document as the text lines of `raidmonctl status` (without the system section).
std::string StatusText(const nlohmann::ordered_json& document);

} // namespace raidmon::cli
