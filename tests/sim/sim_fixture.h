#pragma once

#include "sim/simulator.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <memory>
#include <string>

namespace simtest {

using nlohmann::json;

/// A scenario of one subsystem at `address` with frozen time (advanced by hand) and no
/// broadcast sockets; `subsystem` is merged over the defaults.
inline json OneSubsystem(const std::string& address, const json& subsystem = json::object()) {
    json s = {{"address", address}};
    s.merge_patch(subsystem);
    return json{{"timeScale", 0}, {"broadcast", false}, {"subsystems", json::array({s})}};
}

/// A started simulator; the test fails at once when the scenario does not load or bind.
class RunningSim {
public:
    explicit RunningSim(const json& scenario, const std::string& controlPath = "") {
        std::string error;
        m_Ok = m_Sim.Load(scenario.dump(), error);
        EXPECT_TRUE(m_Ok) << error;
        if (m_Ok && !controlPath.empty()) {
            m_Sim.SetControlPath(controlPath);
        }
        if (m_Ok) {
            m_Ok = m_Sim.Start(error);
            EXPECT_TRUE(m_Ok) << error;
        }
    }
    [[nodiscard]] bool Ok() const { return m_Ok; }
    raidsim::Simulator& operator*() { return m_Sim; }
    raidsim::Simulator* operator->() { return &m_Sim; }

    /// Applies an action and expects it to succeed.
    void Inject(const std::string& target, const json& action) {
        const std::string why = m_Sim.Inject(target, action);
        EXPECT_EQ(why, "") << action.dump();
    }

private:
    raidsim::Simulator m_Sim;
    bool m_Ok = false;
};

} // namespace simtest
