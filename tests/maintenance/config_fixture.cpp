/*
 * Runs simulated subsystems and attaches monitoring agents to them for configuration tests. Start
 * loads a scenario with time scaling off and broadcast off, then connects one agent per subsystem
 * over a loopback transport. It clears each controller's request log, so Commands sees only what
 * the test itself sends. Job builds a ConfigJob whose page lives in the fixture folder, whose
 * clock is FixedTime and whose pauses are counted.
 */
#include "config_fixture.h"

#include <cstdlib>

#include "link/qellib.h"
#include "platform/udp_socket.h"
#include "report/loopback_transport.h"

namespace raidmon::maintenance::testing {

// tm_year counts from 1900 and tm_mon from zero; fields left unset, such as tm_isdst, stay zero.
std::tm FixedTime() {
    std::tm time{};
    time.tm_year = 2026 - 1900;
    time.tm_mon = 11;
    time.tm_mday = 16;
    time.tm_hour = 9;
    time.tm_min = 5;
    time.tm_sec = 7;
    return time;
}

nlohmann::json Subsystem(const std::string& address, const std::string& serial) {
    return {{"address", address}, {"sysInfo", {{"serial", serial}, {"family", 1}}}};
}

// On failure, agents already attached stay in `agents`; the rest are not created.
bool ConfigSubsystems::Start(const std::vector<nlohmann::json>& subsystems, std::string* error) {
    const nlohmann::json scenario = {
        {"timeScale", 0}, {"broadcast", false}, {"subsystems", nlohmann::json(subsystems)}};
    // Short-circuits, so Start runs only after Load has succeeded.
    if (!sim.Load(scenario.dump(), *error) || !sim.Start(*error)) {
        return false;
    }
    for (const nlohmann::json& subsystem : subsystems) {
        const std::string address = subsystem.at("address").get<std::string>();
        // The port is fixed at 7890; the zero address is overwritten by ParseIpv4.
        platform::Ipv4Endpoint where{0, 7890};
        if (!platform::ParseIpv4(address.c_str(), &where.address)) {
            *error = "bad address " + address;
            return false;
        }
        auto transport = std::make_unique<report::testing::LoopbackTransport>();
        transport->timeoutSeconds = 2;
        if (!transport->Open(address, where.port)) {
            *error = "cannot open a transport to " + address;
            return false;
        }
        auto agent = std::make_unique<monitor::CAgentItem>(preferences, where);
        // A no-op sleep, so paced commands return at once instead of waiting.
        agent->SetSleepFunction([](std::int32_t) {});
        if (const link::Status status = agent->AttachInterface(std::move(transport));
            status != link::kStatusSuccess) {
            *error = "attach to " + address + " failed with status " + std::to_string(status);
            return false;
        }
        // Cleared after the attach, so the requests made while attaching never appear in Commands.
        sim.ClearRequests(address);
        agents.push_back(std::move(agent));
    }
    return true;
}

// The pointers stay owned by `agents` and are valid only while the fixture lives.
std::vector<monitor::CAgentItem*> ConfigSubsystems::Agents() const {
    std::vector<monitor::CAgentItem*> all;
    for (const auto& agent : agents) {
        all.push_back(agent.get());
    }
    return all;
}

ConfigJob ConfigSubsystems::Job(std::vector<monitor::CAgentItem*> chosen) {
    ConfigJob job;
    job.agents = std::move(chosen);
    job.pagePath = dir.File(kConfigPageFile);
    // Captures the fixture, so the job must not be run after the fixture is destroyed; each pause
    // must last kConfigPauseMs.
    job.pause = [this](int milliseconds) {
        EXPECT_EQ(milliseconds, kConfigPauseMs);
        ++pauses;
    };
    job.clock = &FixedTime;
    return job;
}

std::string ConfigSubsystems::WriteConfig(const std::string& text, const std::string& name) {
    const std::string path = dir.File(name);
    raidmon::testing::WriteFile(path, text);
    return path;
}

// Keeps only the command byte of each recorded request, in the order received.
std::vector<std::uint8_t> ConfigSubsystems::Commands(const std::string& address) {
    std::vector<std::uint8_t> commands;
    for (const raidsim::RecordedRequest& request : sim.Requests(address)) {
        commands.push_back(request.command);
    }
    return commands;
}

} // namespace raidmon::maintenance::testing
