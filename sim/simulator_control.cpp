// The control side of the simulator: the control socket and the commands it carries.
#include "sim/simulator.h"

#include "sim/actions.h"
#include "sim/simulator_parts.h"

#include <poll.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace raidsim {

using nlohmann::json;

namespace {

constexpr std::size_t kMaxControlLine = 1 << 20;

std::string Hex(const std::vector<std::uint8_t>& bytes) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string s;
    s.reserve(bytes.size() * 2);
    for (std::uint8_t b : bytes) {
        s.push_back(kDigits[b >> 4]);
        s.push_back(kDigits[b & 15]);
    }
    return s;
}

} // namespace

// Accepts one connection per event; the listen socket is level-triggered, so further waiting
// connections produce another event.
void Simulator::OnControlAccept() {
    for (auto& [id, h] : m_Handles) {
        if (h->kind != Handle::Kind::ControlListen) {
            continue;
        }
        // Connections are non-blocking so that a slow client cannot stall the loop while reading.
        const int fd = accept4(h->fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            return;
        }
        const std::uint64_t newId = m_NextId++;
        auto conn = std::make_unique<Handle>();
        conn->kind = Handle::Kind::ControlConn;
        conn->fd = fd;
        m_Handles.emplace(newId, std::move(conn));
        AddHandle(newId, fd, EPOLLIN);
        return;
    }
}

void Simulator::OnControlReadable(std::uint64_t id) {
    Handle& h = *m_Handles.at(id);
    char buffer[4096];
    const ssize_t n = recv(h.fd, buffer, sizeof buffer, 0);
    // EAGAIN means nothing to read yet; end of stream or any other error closes the connection.
    if (n <= 0) {
        if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
            CloseHandle(id);
        }
        return;
    }
    // Input accumulates until a newline, so a command split across reads is kept for the next
    // call.
    h.input.append(buffer, std::size_t(n));
    std::size_t end = 0;
    while ((end = h.input.find('\n')) != std::string::npos) {
        const std::string line = h.input.substr(0, end);
        // The line and its newline are removed before the command runs, so the loop moves on to
        // any further complete lines.
        h.input.erase(0, end + 1);
        json command;
        json answer;
        // A parse error becomes an error answer and the connection stays open.
        try {
            command = json::parse(line);
            answer = ControlLocked(command);
        } catch (const json::exception& e) {
            answer = {{"ok", false}, {"error", std::string("not a JSON line: ") + e.what()}};
        }
        const std::string text = answer.dump() + "\n";
        std::size_t sent = 0;
        while (sent < text.size()) {
            // MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE; the error then closes the
            // handle.
            const ssize_t w = send(h.fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
            if (w > 0) {
                sent += std::size_t(w);
                continue;
            }
            pollfd p{h.fd, POLLOUT, 0};
            // When the send buffer is full, waits up to one second for room and then retries; a
            // longer stall closes the connection.
            if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && poll(&p, 1, 1000) == 1) {
                continue;
            }
            // The handle is gone after this, so the function returns at once instead of touching h
            // again.
            CloseHandle(id);
            return;
        }
    }
    // Text over 1 MiB with no newline is treated as a broken client and closes the connection.
    if (h.input.size() > kMaxControlLine) {
        CloseHandle(id);
    }
}

std::vector<std::size_t> Simulator::Targets(const std::string& target) const {
    std::string address = target;
    int port = -1;
    if (const auto colon = target.find(':'); colon != std::string::npos) {
        address = target.substr(0, colon);
        port = std::atoi(target.c_str() + colon + 1);
    }
    std::vector<std::size_t> found;
    for (std::size_t i = 0; i < m_Nodes.size(); ++i) {
        const ControllerModel& m = m_Nodes[i]->ctl.Model();
        if (m.address == address && (port < 0 || m.port == port)) {
            found.push_back(i);
        }
    }
    return found;
}

json Simulator::Control(const json& command) {
    std::scoped_lock lock(m_Lock);
    return ControlLocked(command);
}

std::string Simulator::ControlLine(const std::string& line) {
    try {
        return Control(json::parse(line)).dump();
    } catch (const json::exception& e) {
        return json{{"ok", false}, {"error", std::string("not a JSON line: ") + e.what()}}.dump();
    }
}

// Called with m_Lock held, from Control, the control socket or the timeline; every failure is an
// answer, not an exception.
json Simulator::ControlLocked(const json& command) {
    auto fail = [](const std::string& why) { return json{{"ok", false}, {"error", why}}; };
    if (!command.is_object() || !command.contains("cmd") || !command.at("cmd").is_string()) {
        return fail("expected an object with a 'cmd' text");
    }
    const std::string cmd = command.at("cmd").get<std::string>();
    if (cmd == "list") {
        json list = json::array();
        for (const auto& n : m_Nodes) {
            const ControllerModel& m = n->ctl.Model();
            list.push_back({{"target", m.address + ":" + std::to_string(m.port)},
                            {"product", m.product},
                            {"model", m.modelText},
                            {"family", m.sys.family},
                            {"serial", m.sys.serial},
                            {"silent", m.faults.silent}});
        }
        return {{"ok", true}, {"controllers", list}};
    }
    if (cmd == "time") {
        return {{"ok", true}, {"now", m_Clock.Now()}};
    }
    if (cmd == "advance") {
        const double seconds = command.value("seconds", 0.0);
        if (seconds < 0) {
            return fail("'seconds' must not be negative");
        }
        m_Clock.Advance(seconds);
        // A zero time point makes RunDue's tick check pass, so the controllers tick at the new
        // time at once.
        m_LastTick = SteadyClock::time_point{}; // tick now
        RunDue();
        return {{"ok", true}, {"now", m_Clock.Now()}};
    }
    // Every command below this point needs a target that matches at least one controller.
    if (!command.contains("target") || !command.at("target").is_string()) {
        return fail("'target' (address or address:port) is missing");
    }
    const auto targets = Targets(command.at("target").get<std::string>());
    if (targets.empty()) {
        return fail("no controller at " + command.at("target").get<std::string>());
    }
    // Reading commands use only the first matching controller.
    if (cmd == "requests") {
        json list = json::array();
        // An optional command filter; -1 keeps every request.
        const int only = command.value("command", -1);
        for (const auto& r : m_Nodes[targets.front()]->ctl.Requests()) {
            if (only < 0 || r.command == only) {
                list.push_back({{"cmd", r.command},
                                {"data", Hex(r.data)},
                                {"checksumOk", r.checksumOk},
                                {"sender", r.sender}});
            }
        }
        return {{"ok", true}, {"requests", list}};
    }
    if (cmd == "state") {
        const ControllerModel& m = m_Nodes[targets.front()]->ctl.Model();
        json volumes = json::array();
        for (const auto& v : m.volumeSets) {
            volumes.push_back({{"number", v.number},
                               {"name", v.name},
                               {"state", v.state},
                               {"progress", v.progress},
                               {"degraded", v.degraded}});
        }
        json devices = json::array();
        for (const auto& d : m.devices) {
            devices.push_back({{"number", d.number}, {"state", d.state}, {"serial", d.serial}});
        }
        json raidSets = json::array();
        for (const auto& r : m.raidSets) {
            raidSets.push_back({{"number", r.number},
                                {"name", r.name},
                                {"members", r.members},
                                {"degraded", r.degraded}});
        }
        return {{"ok", true},
                {"serial", m.sys.serial},
                {"eventIndex", m.eventIndex},
                {"events", m.events.size()},
                {"silent", m.faults.silent},
                {"requirePassword", m.requirePassword},
                {"logoBytes", m.logo.size() >= 2 ? m.logo[0] | m.logo[1] << 8 : 0},
                {"vendorModel", m.sys.vendorModel},
                {"model", m.modelText},
                {"hostMode", m.hostMode},
                {"rebuildPriority", m.rebuildPriority},
                {"maxAtaMode", m.maxAtaMode},
                {"raidSets", raidSets},
                {"volumeSets", volumes},
                {"devices", devices}};
    }
    if (!IsControllerAction(cmd)) {
        return fail("unknown command '" + cmd + "'");
    }
    const double now = m_Clock.Now();
    // Applies the action to every matching controller in turn; the first failure stops it, and
    // controllers already changed keep the change.
    for (std::size_t i : targets) {
        const std::string why = ApplyAction(m_Nodes[i]->ctl, command, now);
        if (!why.empty()) {
            return fail(why);
        }
    }
    return {{"ok", true}, {"controllers", targets.size()}};
}

std::vector<RecordedRequest> Simulator::Requests(const std::string& target) {
    std::scoped_lock lock(m_Lock);
    const auto targets = Targets(target);
    if (targets.empty()) {
        return {};
    }
    // Copied out so the caller holds no reference into state the thread changes.
    const auto& requests = m_Nodes[targets.front()]->ctl.Requests();
    return std::vector<RecordedRequest>(requests.begin(), requests.end());
}

void Simulator::ClearRequests(const std::string& target) {
    std::scoped_lock lock(m_Lock);
    for (std::size_t i : Targets(target)) {
        m_Nodes[i]->ctl.ClearRequests();
    }
}

// The target is put into the action, replacing any target it had; the error text is returned as
// is, or "failed" when the answer has none.
std::string Simulator::Inject(const std::string& target, json action) {
    action["target"] = target;
    const json answer = Control(action);
    return answer.value("ok", false) ? std::string() : answer.value("error", std::string("failed"));
}

// Goes through Control so that it takes the lock and runs due work like the command does.
void Simulator::Advance(double seconds) {
    Control(json{{"cmd", "advance"}, {"seconds", seconds}});
}

double Simulator::Now() {
    std::scoped_lock lock(m_Lock);
    return m_Clock.Now();
}

} // namespace raidsim
