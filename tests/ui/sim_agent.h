#pragma once

#include <memory>
#include <string>

#include "monitor/agent_item.h"

namespace raidsim {
class Simulator;
}

namespace raidmon::ui::testing {

/// A simulated subsystem of a scenario file of tests/report/golden, moved to a loopback address
/// of the test's own and given a subsystem password, with an agent attached to it over a
/// transport that skips the controller's pause.  Kept apart from Qt: the simulator's headers
/// use a name that Qt defines as a keyword.
class SimAgent {
public:
    SimAgent();
    ~SimAgent();
    SimAgent(const SimAgent&) = delete;
    SimAgent& operator=(const SimAgent&) = delete;

    /// False with the reason in error.
    bool Start(const std::string& scenario, const std::string& address, const std::string& password,
               const settings::CPreferences& preferences, std::string* error);
    [[nodiscard]] monitor::CAgentItem& Agent() { return *m_Agent; }

private:
    std::unique_ptr<raidsim::Simulator> m_Sim;
    std::unique_ptr<monitor::CAgentItem> m_Agent; // goes before the simulator
};

} // namespace raidmon::ui::testing
