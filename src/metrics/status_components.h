#pragma once

#include <nlohmann/json.hpp>

#include "metrics/metrics_store.h"

namespace raidmon::metrics {

/// The components in a status document (raidmonctl status --json): raid sets, volume sets,
/// devices, and the sensors of the hardware monitor and of each enclosure with the alarm flags
/// the document gives them.  Throws nlohmann::json::exception on a document of another shape.
[[nodiscard]] ComponentsReading ComponentsOf(const nlohmann::ordered_json& document);

} // namespace raidmon::metrics
