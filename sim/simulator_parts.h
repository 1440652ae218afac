#pragma once

// The parts of the simulator that its two source files share.

#include "sim/controller.h"
#include "sim/simulator.h"
#include "sim/wire.h"

#include <netinet/in.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace raidsim {

using SteadyClock = std::chrono::steady_clock;

struct Simulator::Node {
    explicit Node(ControllerModel model) : ctl(std::move(model)) {}
    struct Partial {
        RequestAssembler assembler;
        SteadyClock::time_point last;
    };
    Controller ctl;
    int fd = -1;
    std::unordered_map<std::uint64_t, Partial> partials; // requests still being gathered, by sender
};

struct Simulator::Handle {
    enum class Kind { Wake, Controller, Wildcard, ControlListen, ControlConn, Snmp };
    Kind kind = Kind::Wake;
    int fd = -1;
    std::size_t node = 0;
    std::vector<std::size_t> nodes; // wildcard: the controllers of one address
    std::string input;              // control connection: bytes of an unfinished line
    sockaddr_in to{};               // SNMP: who asked
    SteadyClock::time_point deadline;
};

struct Simulator::Delayed {
    SteadyClock::time_point due;
    std::size_t node = 0;
    sockaddr_in to{};
    std::vector<std::uint8_t> frame;
};

} // namespace raidsim
