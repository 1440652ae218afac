// raidsim: simulated RAID controllers on loopback addresses, and a client for their control
// socket.
#include "sim/control_client.h"
#include "sim/simulator.h"

#include <nlohmann/json.hpp>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr const char* kDefaultControl = "/tmp/raidsim.sock";

// Prints help to the given stream; the exit code is 2 for stderr (misuse) and 0 for stdout
// (--help).
int Usage(FILE* out) {
    std::fprintf(out,
                 "usage: raidsim --scenario FILE [--control PATH]\n"
                 "       raidsim --version\n"
                 "       raidsim ctl [--control PATH] COMMAND [KEY=VALUE]... | ctl [--control "
                 "PATH] --json LINE\n"
                 "The control socket defaults to %s.  Examples:\n"
                 "  raidsim ctl list\n"
                 "  raidsim ctl silent target=127.0.0.21\n"
                 "  raidsim ctl sensor target=127.0.0.21 kind=fan index=0 value=0\n"
                 "  raidsim ctl requests target=127.0.0.21:7890\n"
                 "Values that read as JSON (numbers, true, false, arrays) are sent as such.\n",
                 kDefaultControl);
    return out == stderr ? 2 : 0;
}

int RunCtl(const std::vector<std::string>& args) {
    std::string path = kDefaultControl;
    std::string line;
    nlohmann::json command = nlohmann::json::object();
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--control" && i + 1 < args.size()) {
            path = args[++i];
        } else if (a == "--json" && i + 1 < args.size()) {
            line = args[++i];
        } else if (a == "--help") {
            return Usage(stdout);
        } else if (!command.contains("cmd") && a.find('=') == std::string::npos) {
            command["cmd"] = a;
        } else if (const auto eq = a.find('='); eq != std::string::npos && eq > 0) {
            const std::string key = a.substr(0, eq);
            const std::string value = a.substr(eq + 1);
            // The parse does not throw: text that is not JSON, such as an address, is sent as a
            // string, while "5" becomes a number and "[1,2]" an array.
            const auto parsed = nlohmann::json::parse(value, nullptr, false);
            command[key] = parsed.is_discarded() ? nlohmann::json(value) : parsed;
        } else {
            std::fprintf(stderr, "raidsim ctl: unexpected argument '%s'\n", a.c_str());
            return 2;
        }
    }
    if (line.empty()) {
        if (!command.contains("cmd")) {
            return Usage(stderr);
        }
        line = command.dump();
    }
    raidsim::ControlClient client(path);
    std::string answer;
    std::string error;
    // Exits 1 when the call fails; otherwise prints the answer and exits 0 only when it parses as
    // JSON with ok true.
    if (!client.Call(line, answer, error)) {
        std::fprintf(stderr, "raidsim ctl: %s\n", error.c_str());
        return 1;
    }
    std::printf("%s\n", answer.c_str());
    const auto parsed = nlohmann::json::parse(answer, nullptr, false);
    return !parsed.is_discarded() && parsed.value("ok", false) ? 0 : 1;
}

// --help and --version answer at once, an unknown argument or a missing --scenario prints usage
// with code 2, and otherwise the simulator runs until SIGINT or SIGTERM.
int RunSimulator(const std::vector<std::string>& args) {
    std::string scenario;
    std::string control = kDefaultControl;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--scenario" && i + 1 < args.size()) {
            scenario = args[++i];
        } else if (args[i] == "--control" && i + 1 < args.size()) {
            control = args[++i];
        } else if (args[i] == "--help") {
            return Usage(stdout);
        } else if (args[i] == "--version") {
            std::printf("raidsim %s\n", RAIDMON_VERSION);
            return 0;
        } else {
            std::fprintf(stderr, "raidsim: unexpected argument '%s'\n", args[i].c_str());
            return Usage(stderr);
        }
    }
    if (scenario.empty()) {
        return Usage(stderr);
    }
    // Block the stop signals before any thread starts, then wait for one of them here.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    // Threads created after this inherit the blocked mask, so the sigwait below alone receives the
    // signal and Stop runs; otherwise a thread could take SIGINT and end the process without Stop.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    raidsim::Simulator sim;
    std::string error;
    if (!sim.LoadFile(scenario, error)) {
        std::fprintf(stderr, "raidsim: %s\n", error.c_str());
        return 1;
    }
    sim.SetControlPath(control);
    if (!sim.Start(error)) {
        std::fprintf(stderr, "raidsim: %s\n", error.c_str());
        return 1;
    }
    std::printf("raidsim ready: %zu subsystems, %zu controllers, control %s\n",
                sim.SubsystemCount(), sim.ControllerCount(), control.c_str());
    // The flush makes the ready line visible at once to a reader on a pipe, where stdout is
    // buffered.
    std::fflush(stdout);
    int signal = 0;
    sigwait(&signals, &signal);
    sim.Stop();
    return 0;
}

} // namespace

// A first argument "ctl" selects the client and anything else runs the simulator; an exception
// from either is printed and gives exit code 1.
int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    try {
        if (!args.empty() && args[0] == "ctl") {
            return RunCtl(std::vector<std::string>(args.begin() + 1, args.end()));
        }
        return RunSimulator(args);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "raidsim: %s\n", e.what());
        return 1;
    }
}
