#pragma once

#include "sim/controller.h"

#include <nlohmann/json.hpp>

#include <string>

namespace raidsim {

/// Checks that `action` names a controller action and carries a target; false with the
/// reason otherwise.  Used for timeline steps before the simulator starts.
[[nodiscard]] bool ValidateAction(const nlohmann::json& action, std::string& why);

/// Whether `cmd` is an action applied to controllers (as opposed to a simulator query).
[[nodiscard]] bool IsControllerAction(const std::string& cmd);

/// Applies one fault or change to a controller at simulator time `now`.  Returns an empty text
/// on success, else the reason the action was refused (the controller is then unchanged).
std::string ApplyAction(Controller& controller, const nlohmann::json& action, double now);

} // namespace raidsim
