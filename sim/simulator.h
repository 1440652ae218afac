#pragma once

#include "sim/controller.h"
#include "sim/scenario.h"

#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <queue>
#include <string>
#include <thread>
#include <vector>

#include <netinet/in.h>

namespace raidsim {

/// Simulator time: real time since start scaled by the scenario's time scale, plus whatever
/// "advance" added.  A time scale of 0 freezes it between advances.
class SimClock {
public:
    explicit SimClock(double scale = 1.0) : m_Scale(scale) {}
    void Start() { m_Start = std::chrono::steady_clock::now(); }
    [[nodiscard]] double Now() const;
    void Advance(double seconds) { m_Advanced += seconds; }
    [[nodiscard]] double Scale() const { return m_Scale; }

private:
    double m_Scale;
    double m_Advanced = 0;
    std::chrono::steady_clock::time_point m_Start = std::chrono::steady_clock::now();
};

/// Many simulated controllers in one process, served by one event-driven thread.
///
/// Use: Load a scenario, Start (binds every socket, starts the thread), then query or inject
/// faults from any thread with Control (the same JSON commands as the control socket) or the
/// typed helpers; Stop (or the destructor) ends it.
class Simulator {
public:
    Simulator();
    ~Simulator();
    Simulator(const Simulator&) = delete;
    Simulator& operator=(const Simulator&) = delete;

    /// Loads a scenario from JSON text or a file; false with a message on a bad scenario.
    [[nodiscard]] bool Load(const std::string& scenarioJson, std::string& error);
    [[nodiscard]] bool LoadFile(const std::string& path, std::string& error);

    /// Serves the control socket at `path` as well (an existing socket file is replaced).
    void SetControlPath(std::string path) { m_ControlPath = std::move(path); }

    /// Binds every socket and starts the serving thread; false with a message when a socket
    /// cannot be bound (nothing is left open then).
    [[nodiscard]] bool Start(std::string& error);
    /// Stops the thread and closes every socket; safe to call twice.
    void Stop();

    /// Runs one control command and returns its answer ({"ok": true, ...} or {"ok": false,
    /// "error": "..."}); thread-safe.  Commands are listed in sim/README.md.
    nlohmann::json Control(const nlohmann::json& command);
    /// The same for one JSON text line (what the control socket does with each line).
    std::string ControlLine(const std::string& line);

    /// Requests received by the controller at `target` ("address:port", or "address" for the
    /// first controller there), oldest first.
    std::vector<RecordedRequest> Requests(const std::string& target);
    void ClearRequests(const std::string& target);
    /// Applies one action (see Control) to the controllers at `target`; empty text = success.
    std::string Inject(const std::string& target, nlohmann::json action);
    /// Moves simulator time forward and runs what became due.
    void Advance(double seconds);
    [[nodiscard]] double Now();
    [[nodiscard]] std::size_t ControllerCount() const { return m_Nodes.size(); }
    [[nodiscard]] std::size_t SubsystemCount() const;

private:
    struct Node;
    struct Pending;
    struct Handle;
    struct Delayed;

    void Loop(std::stop_token stop);
    void OnControllerReadable(std::size_t node);
    void OnWildcardReadable(int fd, const std::vector<std::size_t>& nodes);
    void OnDatagram(std::size_t node, const sockaddr_in& from, std::span<const std::uint8_t> bytes);
    void SendReply(std::size_t node, const sockaddr_in& to, Reply reply);
    void SendFrame(std::size_t node, const sockaddr_in& to, const std::vector<std::uint8_t>& frame);
    void StartSnmp(std::size_t node, const sockaddr_in& to,
                   const std::vector<std::uint8_t>& message);
    void OnSnmpReadable(std::uint64_t id);
    void OnControlAccept();
    void OnControlReadable(std::uint64_t id);
    void RunDue();
    std::vector<std::size_t> Targets(const std::string& target) const;
    nlohmann::json ControlLocked(const nlohmann::json& command);
    void AddHandle(std::uint64_t id, int fd, std::uint32_t events);
    void CloseHandle(std::uint64_t id);
    void CloseAll();
    int NextTimeoutMs();

    Scenario m_Scenario;
    std::string m_ControlPath;
    SimClock m_Clock;
    std::vector<std::unique_ptr<Node>> m_Nodes;
    std::map<std::uint64_t, std::unique_ptr<Handle>> m_Handles;
    std::uint64_t m_NextId = 1;
    std::vector<Delayed> m_Delayed; // answers held back by a delay fault
    std::size_t m_NextStep = 0;     // next timeline step to run
    std::size_t m_SnmpPending = 0;  // SNMP exchanges waiting for the agent
    std::chrono::steady_clock::time_point m_LastTick;
    int m_Epoll = -1;
    int m_Wake = -1;
    std::mutex m_Lock;     // guards every member above once the thread runs
    std::jthread m_Thread; // declared last: stopped before the members it uses go away
};

} // namespace raidsim
