#include "ui/sim_agent.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "report/loopback_transport.h"
#include "sim/simulator.h"

namespace raidmon::ui::testing {

SimAgent::SimAgent() = default;

SimAgent::~SimAgent() {
    m_Agent.reset();
}

bool SimAgent::Start(const std::string& scenario, const std::string& address,
                     const std::string& password, const settings::CPreferences& preferences,
                     std::string* error) {
    const char* root = std::getenv("RAIDMON_SOURCE_DIR");
    std::ifstream in(std::string(root != nullptr ? root : ".") + "/tests/report/golden/" +
                     scenario);
    std::ostringstream text;
    text << in.rdbuf();
    nlohmann::json json = nlohmann::json::parse(text.str(), nullptr, false);
    if (json.is_discarded()) {
        *error = "cannot read " + scenario;
        return false;
    }
    json["subsystems"][0]["address"] = address;
    json["subsystems"][0]["password"] = password;
    m_Sim = std::make_unique<raidsim::Simulator>();
    std::uint32_t ip = 0;
    if (!m_Sim->Load(json.dump(), *error) || !m_Sim->Start(*error)) {
        return false;
    }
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
    const link::Status status = m_Agent->AttachInterface(std::move(transport));
    if (status != link::kStatusSuccess) {
        *error = "attach failed with status " + std::to_string(status);
        return false;
    }
    return true;
}

} // namespace raidmon::ui::testing
