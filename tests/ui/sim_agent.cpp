/*
 * Starts scenario simulators for the UI tests. A scenario file under tests/report/golden is read
 * from the source tree, its first subsystem gets the test's address and password, and the
 * simulator is loaded and started. SimSubsystem keeps only that simulator, which it can count
 * polls on and inject events into. SimAgent also builds a monitor agent for the same address and
 * attaches it through a loopback transport on port 7890.
 */
#include "ui/sim_agent.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "report/loopback_transport.h"
#include "sim/simulator.h"

namespace raidmon::ui::testing {

namespace {

// The scenario file's first subsystem at `address`, running.
std::unique_ptr<raidsim::Simulator> StartScenario(const std::string& scenario,
                                                  const std::string& address,
                                                  const std::string& password, std::string* error) {
    // When RAIDMON_SOURCE_DIR is set the path starts there; otherwise it is relative to the
    // current directory.
    const char* root = std::getenv("RAIDMON_SOURCE_DIR");
    std::ifstream in(std::string(root != nullptr ? root : ".") + "/tests/report/golden/" +
                     scenario);
    // A file that cannot be opened reads as empty text, and the non-throwing parse marks that as
    // discarded, so a missing file and a malformed one give the same error.
    std::ostringstream text;
    text << in.rdbuf();
    nlohmann::json json = nlohmann::json::parse(text.str(), nullptr, false);
    if (json.is_discarded()) {
        *error = "cannot read " + scenario;
        return nullptr;
    }
    // Only the first subsystem is moved; any other in the file keeps its own address.
    json["subsystems"][0]["address"] = address;
    json["subsystems"][0]["password"] = password;
    auto sim = std::make_unique<raidsim::Simulator>();
    // Load and Start fill error themselves.
    if (!sim->Load(json.dump(), *error) || !sim->Start(*error)) {
        return nullptr;
    }
    return sim;
}

} // namespace

SimSubsystem::SimSubsystem() = default;
SimSubsystem::~SimSubsystem() = default;

bool SimSubsystem::Start(const std::string& scenario, const std::string& address,
                         std::string* error) {
    m_Address = address;
    // The password is always 7069 here.
    m_Sim = StartScenario(scenario, address, "7069", error);
    return m_Sim != nullptr;
}

int SimSubsystem::Polls() const {
    int polls = 0;
    for (const auto& request : m_Sim->Requests(m_Address)) {
        // Each recorded request to this address whose command is 0x19 counts as one poll.
        polls += request.command == 0x19 ? 1 : 0;
    }
    return polls;
}

bool SimSubsystem::InjectEvent(int type, int code, const std::string& name) {
    // Inject answers with an empty string when it accepts the event.
    return m_Sim
        ->Inject(m_Address, {{"cmd", "event"}, {"type", type}, {"code", code}, {"name", name}})
        .empty();
}

SimAgent::SimAgent() = default;

SimAgent::~SimAgent() {
    // Released explicitly, so the agent is gone before the simulator it talks to.
    m_Agent.reset();
}

bool SimAgent::Start(const std::string& scenario, const std::string& address,
                     const std::string& password, const settings::CPreferences& preferences,
                     std::string* error) {
    m_Sim = StartScenario(scenario, address, password, error);
    if (m_Sim == nullptr) {
        return false;
    }
    std::uint32_t ip = 0;
    if (!platform::ParseIpv4(address.c_str(), &ip)) {
        *error = "not an address: " + address;
        return false;
    }
    m_Agent = std::make_unique<monitor::CAgentItem>(preferences, platform::Ipv4Endpoint{ip, 7890});
    auto transport = std::make_unique<report::testing::LoopbackTransport>();
    transport->timeoutSeconds = 2;
    if (!transport->Open(address, 7890)) {
        *error = "cannot open the loopback transport";
        return false;
    }
    // The agent takes ownership of the transport.
    const link::Status status = m_Agent->AttachInterface(std::move(transport));
    if (status != link::kStatusSuccess) {
        *error = "attach failed with status " + std::to_string(status);
        return false;
    }
    return true;
}

} // namespace raidmon::ui::testing
