/*
 * Runs every controller of the loaded scenario on one epoll thread, each bound to its own UDP
 * socket, with optional wildcard sockets for broadcast discovery and an optional Unix control
 * socket. Start creates the nodes and registers every descriptor as a Handle keyed by an id, so
 * epoll events carry the id and Loop dispatches by handle kind. Incoming datagrams are assembled
 * per sender, answered by the controller model and passed through its answer faults before being
 * sent, queued as delayed, or forwarded to an SNMP agent. After each wakeup RunDue runs due
 * timeline steps, periodic ticks, delayed answers and SNMP timeouts. All state is touched only
 * under m_Lock.
 */
#include "sim/simulator.h"

#include "sim/actions.h"
#include "sim/simulator_parts.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <set>
#include <unordered_map>

namespace raidsim {

using nlohmann::json;

namespace {

// How often each controller's Tick runs; also the longest time Loop waits before rechecking.
constexpr auto kTickPeriod = std::chrono::milliseconds(200);
// Caps the per-sender assembly map so that many senders leaving fragments behind cannot grow it
// without limit.
constexpr std::size_t kMaxPartials = 256; // senders with an unfinished request, per controller

// Formats the sender as "a.b.c.d:port", the text recorded with each request.
std::string Endpoint(const sockaddr_in& a) {
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &a.sin_addr, text, sizeof text);
    return std::string(text) + ":" + std::to_string(ntohs(a.sin_port));
}

// Packs the 32-bit address above the 16-bit port into one map key, so each address and port pair
// gets its own key.
std::uint64_t EndpointKey(const sockaddr_in& a) {
    return std::uint64_t(a.sin_addr.s_addr) << 16 | a.sin_port;
}

sockaddr_in MakeAddress(const std::string& ip, std::uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    inet_pton(AF_INET, ip.c_str(), &a.sin_addr);
    return a;
}

// Builds an error text from the current errno, so it must be called right after the failing call.
std::string Errno(const char* what) {
    return std::string(what) + ": " + std::strerror(errno);
}

// Raises the soft descriptor limit to the hard limit; a failure is ignored and later socket calls
// report it instead.
void RaiseFileLimit() {
    // Every controller needs a socket or two; a thousand of them pass the usual soft limit.
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
    }
}

} // namespace

// Scales real elapsed time and adds the advanced seconds, e.g. 10 s real at scale 2 plus 5 s
// advanced gives 25.
double SimClock::Now() const {
    const std::chrono::duration<double> real = SteadyClock::now() - m_Start;
    return real.count() * m_Scale + m_Advanced;
}

Simulator::Simulator() = default;

Simulator::~Simulator() {
    Stop();
}

bool Simulator::Load(const std::string& scenarioJson, std::string& error) {
    return ParseScenario(scenarioJson, m_Scenario, error);
}

bool Simulator::LoadFile(const std::string& path, std::string& error) {
    return LoadScenarioFile(path, m_Scenario, error);
}

// Controllers sharing an address and first port count as one subsystem.
std::size_t Simulator::SubsystemCount() const {
    std::set<std::pair<std::string, std::uint16_t>> subsystems;
    for (const auto& n : m_Nodes) {
        subsystems.emplace(n->ctl.Model().address, n->ctl.Model().firstPort);
    }
    return subsystems.size();
}

// The handle id goes into the event's data, which is how Loop finds the handle again.
void Simulator::AddHandle(std::uint64_t id, int fd, std::uint32_t events) {
    epoll_event ev{};
    ev.events = events;
    ev.data.u64 = id;
    epoll_ctl(m_Epoll, EPOLL_CTL_ADD, fd, &ev);
}

// Unknown ids are ignored, so a handle may be closed twice; closing an SNMP handle also ends its
// pending count.
void Simulator::CloseHandle(std::uint64_t id) {
    auto it = m_Handles.find(id);
    if (it == m_Handles.end()) {
        return;
    }
    epoll_ctl(m_Epoll, EPOLL_CTL_DEL, it->second->fd, nullptr);
    close(it->second->fd);
    if (it->second->kind == Handle::Kind::Snmp) {
        --m_SnmpPending;
    }
    m_Handles.erase(it);
}

// Also undoes a partly finished Start, so each failure path there can call it whatever was already
// opened.
void Simulator::CloseAll() {
    while (!m_Handles.empty()) {
        CloseHandle(m_Handles.begin()->first);
    }
    for (auto& n : m_Nodes) {
        // Node sockets are registered as handles, so the loop above has already closed them.
        n->fd = -1; // closed with its handle
    }
    if (m_Epoll >= 0) {
        close(m_Epoll);
        m_Epoll = -1;
    }
    if (!m_ControlPath.empty()) {
        unlink(m_ControlPath.c_str());
    }
}

// Any failure below closes everything opened so far and leaves the thread unstarted.
bool Simulator::Start(std::string& error) {
    if (m_Thread.joinable()) {
        error = "already running";
        return false;
    }
    // Nodes are rebuilt from the scenario models on every Start.
    RaiseFileLimit();
    m_Nodes.clear();
    for (const auto& model : m_Scenario.controllers) {
        m_Nodes.push_back(std::make_unique<Node>(model));
    }
    m_Epoll = epoll_create1(EPOLL_CLOEXEC);
    m_Wake = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (m_Epoll < 0 || m_Wake < 0) {
        error = Errno("epoll");
        CloseAll();
        return false;
    }
    auto add = [this](Handle::Kind kind, int fd) {
        const std::uint64_t id = m_NextId++;
        auto h = std::make_unique<Handle>();
        h->kind = kind;
        h->fd = fd;
        Handle* raw = h.get();
        m_Handles.emplace(id, std::move(h));
        AddHandle(id, fd, EPOLLIN);
        return raw;
    };
    // The eventfd handle lets Stop interrupt epoll_wait.
    add(Handle::Kind::Wake, m_Wake);
    const int one = 1;
    std::map<std::string, std::vector<std::size_t>> byAddress;
    for (std::size_t i = 0; i < m_Nodes.size(); ++i) {
        const ControllerModel& m = m_Nodes[i]->ctl.Model();
        const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        // The controller's own address and port; a bind failure here usually means the address is
        // not local or the port is in use.
        const sockaddr_in a = MakeAddress(m.address, m.port);
        if (fd < 0 || setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0 ||
            bind(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) {
            error = Errno((m.address + ":" + std::to_string(m.port) + ": bind").c_str());
            if (fd >= 0) {
                close(fd);
            }
            CloseAll();
            return false;
        }
        m_Nodes[i]->fd = fd;
        add(Handle::Kind::Controller, fd)->node = i;
        // Groups nodes by address so that each subsystem gets one wildcard socket below.
        byAddress[m.address].push_back(i);
    }
    if (m_Scenario.broadcast) {
        // One socket per subsystem address on the wildcard address receives the broadcast
        // probes; SO_REUSEADDR lets every subsystem have one on the same port.
        for (const auto& [address, nodes] : byAddress) {
            const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            // IP_PKTINFO is needed so OnWildcardReadable can see which destination address a
            // datagram was sent to.
            const sockaddr_in a = MakeAddress("0.0.0.0", m_Scenario.discoveryPort);
            if (fd < 0 || setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0 ||
                setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &one, sizeof one) != 0 ||
                setsockopt(fd, IPPROTO_IP, IP_PKTINFO, &one, sizeof one) != 0 ||
                bind(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) {
                error = Errno(
                    ("0.0.0.0:" + std::to_string(m_Scenario.discoveryPort) + ": bind").c_str());
                if (fd >= 0) {
                    close(fd);
                }
                CloseAll();
                return false;
            }
            add(Handle::Kind::Wildcard, fd)->nodes = nodes;
        }
    }
    if (!m_ControlPath.empty()) {
        const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        // sun_path must hold the path and its terminating zero, so a path of exactly that size is
        // rejected.
        if (m_ControlPath.size() >= sizeof a.sun_path) {
            error = m_ControlPath + ": control socket path too long";
            CloseAll();
            return false;
        }
        std::strcpy(a.sun_path, m_ControlPath.c_str());
        // Removes a stale socket file, since bind fails on an existing path.
        unlink(m_ControlPath.c_str());
        // Only the owner may inject faults: the socket is made private before it listens.
        if (fd < 0 || bind(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0 ||
            chmod(m_ControlPath.c_str(), 0600) != 0 || listen(fd, 16) != 0) {
            error = Errno((m_ControlPath + ": control socket").c_str());
            if (fd >= 0) {
                close(fd);
            }
            CloseAll();
            return false;
        }
        add(Handle::Kind::ControlListen, fd);
    }
    // The clock starts only after every socket is bound, so simulator time 0 matches the start of
    // serving.
    m_Clock = SimClock(m_Scenario.timeScale);
    m_Clock.Start();
    m_LastTick = SteadyClock::now();
    m_NextStep = 0;
    m_Thread = std::jthread([this](std::stop_token stop) { Loop(stop); });
    return true;
}

void Simulator::Stop() {
    if (!m_Thread.joinable()) {
        return;
    }
    m_Thread.request_stop();
    const std::uint64_t one = 1;
    // Wakes epoll_wait so the thread sees the stop request without waiting out its timeout.
    [[maybe_unused]] const ssize_t n = write(m_Wake, &one, sizeof one);
    m_Thread.join();
    // Sockets are closed only after the thread has joined, under the lock that Control also takes.
    std::scoped_lock lock(m_Lock);
    CloseAll();
    m_Delayed.clear();
}

// Picks the earliest of the next tick, a delayed answer, an SNMP deadline and the next timeline
// step.
int Simulator::NextTimeoutMs() {
    auto now = SteadyClock::now();
    auto next = m_LastTick + kTickPeriod;
    for (const auto& d : m_Delayed) {
        next = std::min(next, d.due);
    }
    if (m_SnmpPending != 0) {
        for (const auto& [id, h] : m_Handles) {
            if (h->kind == Handle::Kind::Snmp) {
                next = std::min(next, h->deadline);
            }
        }
    }
    // With scale 0 simulator time stands still, so the timeline wait is skipped and only advance
    // moves it.
    if (m_NextStep < m_Scenario.timeline.size() && m_Clock.Scale() > 0) {
        // Converts the simulator-time gap to real time, e.g. 6 s of simulator time at scale 2 is 3
        // s of real time.
        const double wait = (m_Scenario.timeline[m_NextStep].at - m_Clock.Now()) / m_Clock.Scale();
        next = std::min(next,
                        now + std::chrono::microseconds(std::int64_t(std::max(0.0, wait) * 1e6)));
    }
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(next - now).count();
    // The cast truncates, so one millisecond is added to avoid waking just before the deadline;
    // the 1000 cap bounds each sleep.
    return int(std::clamp<long long>(ms + 1, 0, 1000));
}

void Simulator::Loop(std::stop_token stop) {
    epoll_event events[64];
    while (!stop.stop_requested()) {
        int timeout = 0;
        {
            // The lock is released during epoll_wait so Control calls from other threads can run
            // meanwhile.
            std::scoped_lock lock(m_Lock);
            timeout = NextTimeoutMs();
        }
        const int n = epoll_wait(m_Epoll, events, 64, timeout);
        std::scoped_lock lock(m_Lock);
        for (int i = 0; i < n; ++i) {
            const std::uint64_t id = events[i].data.u64;
            auto it = m_Handles.find(id);
            // A handle closed by an earlier event in the same batch is skipped.
            if (it == m_Handles.end()) {
                continue;
            }
            Handle& h = *it->second;
            switch (h.kind) {
            case Handle::Kind::Wake: {
                std::uint64_t value = 0;
                [[maybe_unused]] const ssize_t r = read(h.fd, &value, sizeof value);
                break;
            }
            case Handle::Kind::Controller:
                OnControllerReadable(h.node);
                break;
            case Handle::Kind::Wildcard:
                OnWildcardReadable(h.fd, h.nodes);
                break;
            case Handle::Kind::ControlListen:
                OnControlAccept();
                break;
            case Handle::Kind::ControlConn:
                OnControlReadable(id);
                break;
            case Handle::Kind::Snmp:
                OnSnmpReadable(id);
                break;
            }
        }
        RunDue();
    }
}

// Reads up to 64 datagrams per wakeup so that one busy controller cannot starve the others; the
// non-blocking socket returns an error once it is drained.
void Simulator::OnControllerReadable(std::size_t node) {
    // One buffer per thread, large enough for any UDP datagram.
    static thread_local std::vector<std::uint8_t> buffer(65536);
    for (int i = 0; i < 64; ++i) {
        sockaddr_in from{};
        socklen_t len = sizeof from;
        const ssize_t n = recvfrom(m_Nodes[node]->fd, buffer.data(), buffer.size(), 0,
                                   reinterpret_cast<sockaddr*>(&from), &len);
        if (n < 0) {
            return;
        }
        OnDatagram(node, from, std::span<const std::uint8_t>(buffer.data(), std::size_t(n)));
    }
}

// Receives with recvmsg rather than recvfrom to get the IP_PKTINFO destination address.
void Simulator::OnWildcardReadable(int fd, const std::vector<std::size_t>& nodes) {
    static thread_local std::vector<std::uint8_t> buffer(65536);
    for (int i = 0; i < 64; ++i) {
        sockaddr_in from{};
        iovec iov{buffer.data(), buffer.size()};
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(in_pktinfo))];
        msghdr msg{};
        msg.msg_name = &from;
        msg.msg_namelen = sizeof from;
        msg.msg_iov = &iov;
        msg.msg_iovlen = 1;
        msg.msg_control = control;
        msg.msg_controllen = sizeof control;
        const ssize_t n = recvmsg(fd, &msg, 0);
        if (n < 0) {
            return;
        }
        std::uint32_t destination = 0;
        for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c != nullptr; c = CMSG_NXTHDR(&msg, c)) {
            if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_PKTINFO) {
                in_pktinfo info{};
                std::memcpy(&info, CMSG_DATA(c), sizeof info);
                destination = ntohl(info.ipi_addr.s_addr);
            }
        }
        // Only broadcasts count here: a datagram to some other unbound loopback address that
        // the kernel hands to this wildcard socket is not meant for this subsystem.
        const ControllerModel& first = m_Nodes[nodes.front()]->ctl.Model();
        std::array<std::uint8_t, 4> own{};
        // An address that does not parse leaves no broadcast address to compare with, so the
        // datagram is dropped.
        if (!ParseIpv4(first.address, own)) {
            continue;
        }
        const std::uint32_t ownAddress = std::uint32_t(own[0]) << 24 | std::uint32_t(own[1]) << 16 |
                                         std::uint32_t(own[2]) << 8 | own[3];
        if (destination != 0xFFFFFFFF && destination != (ownAddress | ~first.netmask)) {
            continue;
        }
        // The node whose own port is the discovery port answers; failing that, the first node at
        // the address does, and the last match wins if several qualify.
        std::size_t target = nodes.front();
        for (std::size_t node : nodes) {
            if (m_Nodes[node]->ctl.Model().port == m_Scenario.discoveryPort) {
                target = node;
            }
        }
        OnDatagram(target, from, std::span<const std::uint8_t>(buffer.data(), std::size_t(n)));
    }
}

// Requests may span several datagrams, so bytes are assembled per sender until the assembler
// reports a complete request or an error.
void Simulator::OnDatagram(std::size_t index, const sockaddr_in& from,
                           std::span<const std::uint8_t> bytes) {
    Node& node = *m_Nodes[index];
    const auto now = SteadyClock::now();
    const std::uint64_t key = EndpointKey(from);
    // Only a new sender can hit the cap; stale entries are dropped first, and everything if that
    // frees no room.
    if (node.partials.size() >= kMaxPartials && node.partials.count(key) == 0) {
        // Many senders with unfinished requests: forget the stale ones, or all of them.
        std::erase_if(node.partials, [now](const auto& p) {
            return now - p.second.last > std::chrono::seconds(2);
        });
        if (node.partials.size() >= kMaxPartials) {
            node.partials.clear();
        }
    }
    auto& partial = node.partials[key];
    // A fragment arriving over 2 s after the previous one starts a new request instead of joining
    // the old one.
    if (!partial.assembler.Empty() && now - partial.last > std::chrono::seconds(2)) {
        partial.assembler.Reset(); // the rest of that request never came
    }
    partial.last = now;
    Request request;
    const auto result = partial.assembler.Add(bytes, request);
    // A complete or rejected request ends that sender's entry; only NeedMore keeps it.
    if (result != RequestAssembler::Result::NeedMore) {
        node.partials.erase(key);
    }
    if (result != RequestAssembler::Result::Complete) {
        return;
    }
    const std::string sender = Endpoint(from);
    // Every complete request is recorded, even when the controller is silent and sends no answer.
    node.ctl.Record(request, sender);
    if (node.ctl.Model().faults.silent) {
        return;
    }
    SendReply(index, from, node.ctl.Handle(request, sender, m_Clock.Now()));
}

// Encodes the reply, then applies the faults in order: silent, drop, bad checksum, delay.
void Simulator::SendReply(std::size_t index, const sockaddr_in& to, Reply reply) {
    Node& node = *m_Nodes[index];
    AnswerFaults& faults = node.ctl.Model().faults;
    std::vector<std::uint8_t> frame;
    switch (reply.kind) {
    case Reply::Kind::None:
        return;
    case Reply::Kind::ForwardSnmp:
        // SNMP replies bypass the faults here; the agent's answer comes back through SendReply as
        // Data and meets them then.
        StartSnmp(index, to, reply.payload);
        return;
    case Reply::Kind::Data:
        frame = EncodeFrame(reply.payload);
        break;
    case Reply::Kind::Letter:
        frame = EncodeLetter(reply.letter);
        break;
    }
    if (faults.silent) {
        return;
    }
    // A positive drop count discards that many answers; a negative count is never decremented, so
    // every answer is dropped.
    if (faults.drop != 0) {
        if (faults.drop > 0) {
            --faults.drop;
        }
        return;
    }
    if (faults.badChecksum != 0) {
        // Flips every bit of the last byte to corrupt the checksum; a negative count corrupts
        // every answer.
        frame.back() = std::uint8_t(frame.back() ^ 0xFF);
        if (faults.badChecksum > 0) {
            --faults.badChecksum;
        }
    }
    if (faults.delayMs > 0) {
        // Held answers are sent by RunDue once due, and NextTimeoutMs wakes the loop for them.
        m_Delayed.push_back(Delayed{SteadyClock::now() + std::chrono::milliseconds(faults.delayMs),
                                    index, to, std::move(frame)});
        return;
    }
    SendFrame(index, to, frame);
}

void Simulator::SendFrame(std::size_t index, const sockaddr_in& to,
                          const std::vector<std::uint8_t>& frame) {
    // Large frames go out as several datagrams from the controller's own socket, so the client
    // sees the controller's port as source.
    for (auto part : SplitDatagrams(frame)) {
        // A full send buffer loses the datagram, as a busy network would.
        [[maybe_unused]] const ssize_t n =
            sendto(m_Nodes[index]->fd, part.data(), part.size(), 0,
                   reinterpret_cast<const sockaddr*>(&to), sizeof to);
    }
}

void Simulator::StartSnmp(std::size_t index, const sockaddr_in& to,
                          const std::vector<std::uint8_t>& message) {
    const ControllerModel& m = m_Nodes[index]->ctl.Model();
    // snmpAgent is "host" or "host:port", 161 by default; a port that atoi cannot read comes out
    // as 0 and is rejected below.
    const auto colon = m.snmpAgent.rfind(':');
    const std::string host = m.snmpAgent.substr(0, colon);
    const int port = colon == std::string::npos ? 161 : std::atoi(m.snmpAgent.c_str() + colon + 1);
    std::array<std::uint8_t, 4> ip{};
    if (!ParseIpv4(host, ip) || port <= 0 || port > 65535) {
        SendReply(index, to, Reply::Letter(kLetterUnsupported));
        return;
    }
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    const sockaddr_in agent = MakeAddress(host, std::uint16_t(port));
    // A connected socket only receives datagrams from that agent, so any answer on it belongs to
    // this exchange.
    if (fd < 0 || connect(fd, reinterpret_cast<const sockaddr*>(&agent), sizeof agent) != 0 ||
        send(fd, message.data(), message.size(), 0) < 0) {
        if (fd >= 0) {
            close(fd);
        }
        SendReply(index, to, Reply::Letter(kLetterUnsupported));
        return;
    }
    const std::uint64_t id = m_NextId++;
    auto h = std::make_unique<Handle>();
    h->kind = Handle::Kind::Snmp;
    h->fd = fd;
    h->node = index;
    h->to = to;
    // The per-controller timeout; RunDue closes the handle once it passes.
    h->deadline = SteadyClock::now() + std::chrono::milliseconds(m.snmpTimeoutMs);
    m_Handles.emplace(id, std::move(h));
    AddHandle(id, fd, EPOLLIN);
    ++m_SnmpPending;
}

// Each exchange takes one answer: the handle is closed whatever recv returned, with node and
// destination copied out first.
void Simulator::OnSnmpReadable(std::uint64_t id) {
    Handle& h = *m_Handles.at(id);
    std::vector<std::uint8_t> answer(65536);
    const ssize_t n = recv(h.fd, answer.data(), answer.size(), 0);
    const std::size_t node = h.node;
    const sockaddr_in to = h.to;
    CloseHandle(id);
    // A failed or empty receive ends the exchange without an answer.
    if (n > 0) {
        answer.resize(std::size_t(n));
        SendReply(node, to, Reply::Data(std::move(answer)));
    }
}

// Step index is advanced before running each action, so a failing step is not retried.
void Simulator::RunDue() {
    const double now = m_Clock.Now();
    while (m_NextStep < m_Scenario.timeline.size() && m_Scenario.timeline[m_NextStep].at <= now) {
        const json& action = m_Scenario.timeline[m_NextStep].action;
        ++m_NextStep;
        // Timeline actions go through the same command path as the control socket; failures are
        // only logged.
        const json answer = ControlLocked(action);
        if (!answer.value("ok", false)) {
            std::fprintf(stderr, "raidsim: timeline step at %.1f s failed: %s\n",
                         action.value("at", 0.0), answer.value("error", std::string()).c_str());
        }
    }
    const auto real = SteadyClock::now();
    if (real - m_LastTick >= kTickPeriod) {
        m_LastTick = real;
        for (auto& n : m_Nodes) {
            n->ctl.Tick(now);
        }
    }
    if (!m_Delayed.empty()) {
        std::vector<Delayed> due;
        // Moves due answers to the back while keeping both groups in order, so answers held
        // equally long leave in the order queued.
        auto split = std::stable_partition(m_Delayed.begin(), m_Delayed.end(),
                                           [real](const Delayed& d) { return d.due > real; });
        due.assign(std::make_move_iterator(split), std::make_move_iterator(m_Delayed.end()));
        m_Delayed.erase(split, m_Delayed.end());
        for (const auto& d : due) {
            SendFrame(d.node, d.to, d.frame);
        }
    }
    // Without pending exchanges the scan of all handles is skipped.
    if (m_SnmpPending == 0) {
        return;
    }
    std::vector<std::uint64_t> expired;
    for (const auto& [id, h] : m_Handles) {
        if (h->kind == Handle::Kind::Snmp && h->deadline <= real) {
            expired.push_back(id);
        }
    }
    for (std::uint64_t id : expired) {
        CloseHandle(id); // the agent stayed silent; so does the controller
    }
}

} // namespace raidsim
