#include "metrics/page_server.h"

#include <netdb.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <stdexcept>
#include <thread>
#include <vector>

namespace raidmon::metrics {
namespace {

using Clock = std::chrono::steady_clock;

// Set on the accepting thread while it closes a connection beyond the limit.
thread_local bool t_RefuseConnection = false;
// The status of the answer a worker wrote last.
thread_local int t_AnswerStatus = 0;

// How long and how much of what a refused client still sends is thrown away before its
// connection is closed: closing with unread data would reset the connection, and the client
// might never see the answer that says why.
constexpr std::chrono::seconds kLingerTime{1};
constexpr std::size_t kLingerBytes = 256 * 1024;

bool ExpectsContent(const std::string& method) {
    return method == "POST" || method == "PUT" || method == "PATCH" || method == "PRI";
}

} // namespace

bool CarriesBody(const httplib::Request& request) {
    if (request.has_header("Transfer-Encoding")) {
        return true;
    }
    const auto [first, last] = request.headers.equal_range("Content-Length");
    for (auto header = first; header != last; ++header) {
        const std::string& value = header->second;
        if (value.empty() || value.find_first_not_of('0') != std::string::npos) {
            return true;
        }
    }
    return false;
}

// The connections' workers.  A connection accepted while the limit of open connections is
// reached is not queued: it is handed back at once, marked to be closed unserved.
class PageServer::Workers final : public httplib::TaskQueue {
public:
    explicit Workers(PageServer& server) : m_Server(server) {
        for (std::size_t i = 0; i < std::max<std::size_t>(1, server.m_Limits.workers); ++i) {
            m_Threads.emplace_back([this] { Work(); });
        }
    }
    ~Workers() override { shutdown(); }
    Workers(const Workers&) = delete;
    Workers& operator=(const Workers&) = delete;

    void enqueue(std::function<void()> serve) override {
        {
            std::scoped_lock lock(m_Lock);
            if (!m_Shutdown && m_Server.m_Open.load() < m_Server.m_Limits.maxConnections) {
                ++m_Server.m_Open;
                m_Jobs.push_back(std::move(serve));
                m_Wake.notify_one();
                return;
            }
        }
        t_RefuseConnection = true;
        serve();
        t_RefuseConnection = false;
    }

    void shutdown() override {
        {
            std::scoped_lock lock(m_Lock);
            m_Shutdown = true;
        }
        m_Wake.notify_all();
        for (std::thread& thread : m_Threads) {
            if (thread.joinable()) {
                thread.join();
            }
        }
    }

private:
    void Work() {
        std::unique_lock lock(m_Lock);
        for (;;) {
            m_Wake.wait(lock, [this] { return m_Shutdown || !m_Jobs.empty(); });
            if (m_Jobs.empty()) {
                return;
            }
            std::function<void()> serve = std::move(m_Jobs.front());
            m_Jobs.pop_front();
            lock.unlock();
            serve();
            --m_Server.m_Open;
            lock.lock();
        }
    }

    PageServer& m_Server;
    std::mutex m_Lock; // guards m_Jobs and m_Shutdown
    std::condition_variable m_Wake;
    std::deque<std::function<void()>> m_Jobs;
    bool m_Shutdown = false;
    std::vector<std::thread> m_Threads;
};

// One accepted connection as httplib reads and writes it.  Every wait ends at the request's
// deadline or when the server stops, whichever comes first; a request's line and headers may
// hold at most the limit's bytes.
class PageServer::Connection final : public httplib::Stream {
public:
    Connection(int socket, int stopEvent, const PageServerLimits& limits)
        : m_Socket(socket), m_StopEvent(stopEvent), m_Limits(limits) {}

    // Waits for the first byte of the next request for at most the idle time-out; false when
    // none came or the server stops.  True also when the client closed: reading then says so.
    bool AwaitRequest() {
        return m_Start < m_End || Wait(POLLIN, Clock::now() + m_Limits.idleTimeout);
    }

    // The request's deadline and its allowance of bytes start now.
    void BeginRequest() {
        m_Deadline = Clock::now() + m_Limits.requestDeadline;
        m_Taken = 0;
    }

    // After an answer that refused the request: no more is sent, and what the client still
    // sends is thrown away for a moment, so that it reads the answer before the connection
    // closes.
    void Linger() {
        ::shutdown(m_Socket, SHUT_WR);
        const Clock::time_point until = std::min(m_Deadline, Clock::now() + kLingerTime);
        std::array<char, 4096> sink;
        std::size_t dropped = 0;
        while (dropped < kLingerBytes && Wait(POLLIN, until)) {
            const ssize_t n = ::recv(m_Socket, sink.data(), sink.size(), MSG_DONTWAIT);
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
                return;
            }
            dropped += n > 0 ? static_cast<std::size_t>(n) : 0;
        }
    }

    bool is_readable() const override { return m_Start < m_End || Wait(POLLIN, m_Deadline); }
    bool is_writable() const override { return Wait(POLLOUT, m_Deadline); }

    ssize_t read(char* ptr, size_t size) override {
        if (m_Taken >= m_Limits.maxHeaderBytes) {
            return -1;
        }
        while (m_Start == m_End) {
            if (!Wait(POLLIN, m_Deadline)) {
                return -1;
            }
            const ssize_t n = ::recv(m_Socket, m_Buffer.data(), m_Buffer.size(), MSG_DONTWAIT);
            if (n == 0) {
                return 0;
            }
            if (n < 0) {
                if (errno == EAGAIN || errno == EINTR) {
                    continue;
                }
                return -1;
            }
            m_Start = 0;
            m_End = static_cast<std::size_t>(n);
        }
        const std::size_t n = std::min({size, m_End - m_Start, m_Limits.maxHeaderBytes - m_Taken});
        std::memcpy(ptr, m_Buffer.data() + m_Start, n);
        m_Start += n;
        m_Taken += n;
        return static_cast<ssize_t>(n);
    }

    ssize_t write(const char* ptr, size_t size) override {
        for (;;) {
            if (!Wait(POLLOUT, m_Deadline)) {
                return -1;
            }
            const ssize_t n = ::send(m_Socket, ptr, size, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n >= 0) {
                return n;
            }
            if (errno != EAGAIN && errno != EINTR) {
                return -1;
            }
        }
    }

    void get_remote_ip_and_port(std::string& ip, int& port) const override {
        sockaddr_storage address{};
        socklen_t length = sizeof address;
        if (::getpeername(m_Socket, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
            Numeric(address, length, ip, port);
        }
    }

    void get_local_ip_and_port(std::string& ip, int& port) const override {
        sockaddr_storage address{};
        socklen_t length = sizeof address;
        if (::getsockname(m_Socket, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
            Numeric(address, length, ip, port);
        }
    }

    socket_t socket() const override { return m_Socket; }

private:
    static void Numeric(const sockaddr_storage& address, socklen_t length, std::string& ip,
                        int& port) {
        std::array<char, NI_MAXHOST> host{};
        std::array<char, NI_MAXSERV> service{};
        if (::getnameinfo(reinterpret_cast<const sockaddr*>(&address), length, host.data(),
                          host.size(), service.data(), service.size(),
                          NI_NUMERICHOST | NI_NUMERICSERV) == 0) {
            ip = host.data();
            port = std::atoi(service.data());
        }
    }

    // Waits until the socket is ready for `events` (or has failed, which the next call then
    // says); false at `until` or once the server stops.
    bool Wait(short events, Clock::time_point until) const {
        for (;;) {
            const auto left =
                std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now()).count();
            if (left <= 0) {
                return false;
            }
            std::array<pollfd, 2> fds{{{m_Socket, events, 0}, {m_StopEvent, POLLIN, 0}}};
            const int ready =
                ::poll(fds.data(), fds.size(), static_cast<int>(std::min<long long>(left, 60000)));
            if (ready < 0 && errno != EINTR) {
                return false;
            }
            if (fds[1].revents != 0) {
                return false;
            }
            if ((fds[0].revents & (events | POLLHUP | POLLERR | POLLNVAL)) != 0) {
                return true;
            }
        }
    }

    const int m_Socket;
    const int m_StopEvent;
    const PageServerLimits& m_Limits;
    Clock::time_point m_Deadline = Clock::now();
    std::size_t m_Taken = 0; // bytes of the request read so far
    std::array<char, 4096> m_Buffer{};
    std::size_t m_Start = 0; // what is left of the buffer: [m_Start, m_End)
    std::size_t m_End = 0;
};

PageServer::PageServer(PageServerLimits limits)
    : m_Limits(limits), m_StopEvent(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    if (m_StopEvent < 0) {
        throw std::runtime_error(std::string("the page server cannot start: eventfd: ") +
                                 std::strerror(errno));
    }
    new_task_queue = [this] { return new Workers(*this); };
    // A request with a body is answered before the body is read: 413, and its connection
    // closes.  The methods that would otherwise wait for a body to the end of the connection
    // find nothing here.
    set_pre_routing_handler([](const httplib::Request& request, httplib::Response& response) {
        if (CarriesBody(request)) {
            response.status = 413;
            response.set_content("This server takes no request bodies.\n", "text/plain");
            return HandlerResponse::Handled;
        }
        if (ExpectsContent(request.method)) {
            response.status = 404;
            return HandlerResponse::Handled;
        }
        return HandlerResponse::Unhandled;
    });
    // Never "100 Continue" for a body that would be refused.
    set_expect_100_continue_handler(
        [](const httplib::Request& request, httplib::Response& response) {
            if (CarriesBody(request)) {
                response.status = 413;
                return 413;
            }
            return 100;
        });
    // After an answer to a request that could not be read whole, the rest of the connection
    // is no request either.
    set_logger([](const httplib::Request&, const httplib::Response& response) {
        t_AnswerStatus = response.status;
    });
    set_payload_max_length(0);
    // What the Keep-Alive header of an answer tells the client.
    set_keep_alive_max_count(m_Limits.keepAliveRequests);
    set_keep_alive_timeout(std::max<time_t>(
        1, std::chrono::duration_cast<std::chrono::seconds>(m_Limits.idleTimeout).count()));
}

PageServer::~PageServer() {
    ::close(m_StopEvent);
}

bool PageServer::Serve() {
    {
        std::scoped_lock lock(m_ServeLock);
        if (m_Stopping.load()) {
            m_Served = true;
            return true;
        }
        m_Serving = true;
    }
    const bool listened = listen_after_bind();
    m_Served = true;
    return listened;
}

void PageServer::Stop() {
    bool serving = false;
    {
        std::scoped_lock lock(m_ServeLock);
        m_Stopping = true;
        serving = m_Serving;
    }
    const std::uint64_t one = 1;
    (void)!::write(m_StopEvent, &one, sizeof one);
    if (!serving) {
        return;
    }
    // httplib's stop takes effect only once its accept loop has started, which it does at once
    // after Serve began.
    while (!is_running() && !m_Served.load()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (is_running() && !m_ListenerStopped.exchange(true)) {
        stop();
    }
}

bool PageServer::process_and_close_socket(socket_t sock) {
    if (t_RefuseConnection || m_Stopping.load()) {
        ::close(sock);
        return false;
    }
    Connection connection(sock, m_StopEvent, m_Limits);
    bool served = true;
    for (std::size_t count = 0; count < m_Limits.keepAliveRequests; ++count) {
        if (!connection.AwaitRequest()) {
            break;
        }
        connection.BeginRequest();
        bool refused = false;
        bool closed = false;
        t_AnswerStatus = 0;
        const bool last = count + 1 == m_Limits.keepAliveRequests;
        served = process_request(connection, last, closed, [&refused](httplib::Request& request) {
            // The refusal's answer says the connection closes: the rest of the request is a
            // body nobody reads.
            if (CarriesBody(request)) {
                refused = true;
                request.headers.erase("Connection");
                request.headers.emplace("Connection", "close");
            }
        });
        if (refused) {
            connection.Linger();
            break;
        }
        if (!served || closed || (t_AnswerStatus >= 400 && t_AnswerStatus != 404)) {
            break;
        }
    }
    ::close(sock);
    return served;
}

} // namespace raidmon::metrics
