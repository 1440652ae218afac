#pragma once

#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "maintenance/config_worker.h"
#include "monitor/agent_item.h"
#include "settings/preferences.h"
#include "settings/temp_dir.h"
#include "sim/simulator.h"

namespace raidmon::maintenance::testing {

/// The local time every test page is dated with.
[[nodiscard]] std::tm FixedTime();

/// The path of a file under tests/maintenance/golden (shared with the disk-check fixture).
[[nodiscard]] std::string GoldenPath(const std::string& name);

/// Simulated subsystems on loopback, each with an attached agent whose paced commands do not
/// sleep, and a folder for the configuration file, the logo files and the page.
struct ConfigSubsystems {
    raidmon::testing::TempDir dir;
    settings::CPreferences preferences{dir.File("raidmon.ini")};
    raidsim::Simulator sim;
    std::vector<std::unique_ptr<monitor::CAgentItem>> agents;
    int pauses = 0; // pauses the run made

    ConfigSubsystems() { preferences.SetSaveOnDestroy(false); }

    /// Serves `subsystems` (scenario subsystem objects) and attaches one agent to each; the
    /// request records then start empty.  False with a message.
    bool Start(const std::vector<nlohmann::json>& subsystems, std::string* error);
    [[nodiscard]] std::vector<monitor::CAgentItem*> Agents() const;
    /// A job over the given agents: page in the folder, the fixed time, counted pauses.
    [[nodiscard]] ConfigJob Job(std::vector<monitor::CAgentItem*> chosen);
    /// Writes the configuration file into the folder and returns its path.
    std::string WriteConfig(const std::string& text, const std::string& name = "config.ini");
    /// The command bytes the controller at `address` received since the last clear.
    [[nodiscard]] std::vector<std::uint8_t> Commands(const std::string& address);
};

/// A scenario subsystem of family 1 at `address`.
[[nodiscard]] nlohmann::json Subsystem(const std::string& address, const std::string& serial);

} // namespace raidmon::maintenance::testing
