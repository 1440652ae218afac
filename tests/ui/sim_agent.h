#pragma once

#include <memory>
#include <string>

#include "monitor/agent_item.h"

namespace raidsim {
class Simulator;
}

namespace raidmon::ui::testing {

/// A simulated subsystem of a scenario file of tests/report/golden, moved to a loopback address
/// of the test's own, for the program itself to find and poll.
class SimSubsystem {
public:
    SimSubsystem();
    ~SimSubsystem();
    SimSubsystem(const SimSubsystem&) = delete;
    SimSubsystem& operator=(const SimSubsystem&) = delete;

    /// False with the reason in error.
    bool Start(const std::string& scenario, const std::string& address, std::string* error);
    /// How many status polls the subsystem answered.
    [[nodiscard]] int Polls() const;
    /// Logs a controller event (type, code, object name); false when the simulator refused it.
    bool InjectEvent(int type, int code, const std::string& name);

private:
    std::unique_ptr<raidsim::Simulator> m_Sim;
    std::string m_Address;
};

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
