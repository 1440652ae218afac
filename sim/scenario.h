#pragma once

#include "sim/model.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace raidsim {

/// One timed step of a scenario: a control action run `at` simulator seconds after start.
struct TimelineStep {
    double at = 0;
    nlohmann::json action;
};

/// A whole scenario: every controller of every subsystem, flattened, plus the timeline.
struct Scenario {
    double timeScale = 1.0; // simulator seconds per real second; 0 = only "advance"
    bool broadcast = true;  // also answer discovery probes sent to broadcast addresses
    std::uint16_t discoveryPort = 7890;
    std::vector<ControllerModel> controllers;
    std::vector<TimelineStep> timeline;
};

/// Reads a scenario from JSON text.  On failure returns false with a message that names the
/// offending field (such as "subsystems[1].devices[0].state: unknown state 'broken'").
[[nodiscard]] bool ParseScenario(const std::string& text, Scenario& out, std::string& error);
/// The same from a file.
[[nodiscard]] bool LoadScenarioFile(const std::string& path, Scenario& out, std::string& error);

/// Parses "a.b.c.d"; false when the text is not a dotted IPv4 address.
[[nodiscard]] bool ParseIpv4(const std::string& text, std::array<std::uint8_t, 4>& out);

} // namespace raidsim
