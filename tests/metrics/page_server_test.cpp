#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <httplib.h>

#include "metrics/page_server.h"

namespace raidmon::metrics {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr const char* kHost = "127.0.93.1";

// A raw TCP client, to be as rude as the hostile clients it plays.
class RawClient {
public:
    explicit RawClient(int port) : m_Socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        ::inet_pton(AF_INET, kHost, &address.sin_addr);
        m_Connected =
            ::connect(m_Socket, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    ~RawClient() { ::close(m_Socket); }
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    [[nodiscard]] bool Connected() const { return m_Connected; }
    bool Send(const std::string& text) {
        return ::send(m_Socket, text.data(), text.size(), MSG_NOSIGNAL) ==
               static_cast<ssize_t>(text.size());
    }
    // What the server sends until it closes the connection or `wait` passes, whichever is
    // first; `closed` tells which.
    std::string ReadUntilClosed(std::chrono::milliseconds wait, bool* closed = nullptr) {
        std::string text;
        const auto until = Clock::now() + wait;
        bool ended = false;
        while (!ended && Clock::now() < until) {
            pollfd fd{m_Socket, POLLIN, 0};
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
            if (::poll(&fd, 1, static_cast<int>(left.count()) + 1) <= 0) {
                continue;
            }
            char buffer[4096];
            const ssize_t n = ::recv(m_Socket, buffer, sizeof buffer, 0);
            if (n <= 0) {
                ended = true;
            } else {
                text.append(buffer, static_cast<std::size_t>(n));
            }
        }
        if (closed != nullptr) {
            *closed = ended;
        }
        return text;
    }

private:
    int m_Socket;
    bool m_Connected = false;
};

// A PageServer serving "/page" on a loopback port of its own.
class PageServerTest : public testing::Test {
protected:
    void Start(PageServerLimits limits) {
        m_Server = std::make_unique<PageServer>(limits);
        m_Server->Get("/page", [](const httplib::Request&, httplib::Response& response) {
            response.set_content("the page\n", "text/plain");
        });
        m_Port = m_Server->bind_to_any_port(kHost);
        ASSERT_GT(m_Port, 0);
        m_Thread = std::thread([this] { (void)m_Server->Serve(); });
    }
    void TearDown() override {
        if (m_Thread.joinable()) {
            m_Server->Stop();
            m_Thread.join();
        }
    }
    // A scrape as Prometheus makes one, with its 10-s time-out.
    bool Scrape() {
        httplib::Client client(kHost, m_Port);
        client.set_connection_timeout(10s);
        client.set_read_timeout(10s);
        const auto result = client.Get("/page");
        return result && result->status == 200 && result->body == "the page\n";
    }
    // Scrapes until one succeeds; false when none does within `wait`.
    bool ScrapeWithin(std::chrono::seconds wait) {
        const auto until = Clock::now() + wait;
        while (Clock::now() < until) {
            if (Scrape()) {
                return true;
            }
            std::this_thread::sleep_for(100ms);
        }
        return false;
    }

    std::unique_ptr<PageServer> m_Server;
    int m_Port = 0;
    std::thread m_Thread;
};

// A request that announces a body is answered 413 before the body is sent, and its connection
// is closed: the server neither waits for the body nor reads or inflates it.  A method that
// would wait for a body to the end of the connection is answered at once.  Each client sends
// its request line and headers and nothing more.
TEST_F(PageServerTest, RequestsWithBodiesAreRefusedUnread) {
    PageServerLimits limits;
    limits.requestDeadline = 30s; // longer than the wait below: only an answer ends it
    limits.idleTimeout = 30s;
    Start(limits);
    const struct {
        const char* name;
        std::string head;
        const char* status;
    } cases[] = {
        {"gzip POST of 1 MB",
         "POST /page HTTP/1.1\r\nHost: x\r\nContent-Encoding: gzip\r\nContent-Length: "
         "1048576\r\n\r\n",
         "HTTP/1.1 413 "},
        {"chunked gzip POST",
         "POST /page HTTP/1.1\r\nHost: x\r\nContent-Encoding: gzip\r\nTransfer-Encoding: "
         "chunked\r\n\r\n",
         "HTTP/1.1 413 "},
        {"GET with a body", "GET /page HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\n\r\n",
         "HTTP/1.1 413 "},
        {"PUT of 1 GiB", "PUT /page HTTP/1.1\r\nHost: x\r\nContent-Length: 1073741824\r\n\r\n",
         "HTTP/1.1 413 "},
        {"body waiting for 100 Continue",
         "POST /page HTTP/1.1\r\nHost: x\r\nExpect: 100-continue\r\nContent-Length: 9\r\n\r\n",
         "HTTP/1.1 413 "},
        {"POST without a length", "POST /page HTTP/1.0\r\n\r\n", "HTTP/1.1 404 "},
    };
    for (const auto& c : cases) {
        RawClient client(m_Port);
        ASSERT_TRUE(client.Connected()) << c.name;
        ASSERT_TRUE(client.Send(c.head)) << c.name;
        bool closed = false;
        const std::string answer = client.ReadUntilClosed(10s, &closed);
        EXPECT_TRUE(answer.starts_with(c.status)) << c.name << ": " << answer;
        EXPECT_TRUE(closed) << c.name << ": the connection stayed open";
        EXPECT_EQ(answer.find("100 Continue"), std::string::npos) << c.name << ": " << answer;
    }
    // Requests without a body are answered as before, on a connection kept open.
    RawClient plain(m_Port);
    ASSERT_TRUE(plain.Send("GET /page HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\n\r\n"
                           "GET /nothing HTTP/1.1\r\nHost: x\r\n\r\n"
                           "BREW /page HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n"));
    const std::string answers = plain.ReadUntilClosed(10s);
    EXPECT_TRUE(answers.starts_with("HTTP/1.1 200 ")) << answers;
    EXPECT_NE(answers.find("the page\n"), std::string::npos) << answers;
    EXPECT_NE(answers.find("HTTP/1.1 404 "), std::string::npos) << answers;
    EXPECT_NE(answers.find("HTTP/1.1 400 "), std::string::npos) << answers;
    EXPECT_TRUE(Scrape());
}

// Beyond the limit of open connections a new one is closed as soon as it is accepted, so the
// server never holds more descriptors than the limit; once the idle ones time out, scrapes are
// served again.
TEST_F(PageServerTest, ConnectionsBeyondTheLimitAreClosedAtOnce) {
    PageServerLimits limits;
    limits.maxConnections = 6;
    limits.workers = 3;
    limits.idleTimeout = 2s;
    Start(limits);
    std::vector<std::unique_ptr<RawClient>> idle;
    for (int i = 0; i < 40; ++i) {
        idle.push_back(std::make_unique<RawClient>(m_Port));
    }
    // Each one is closed, or waits idle: never more than the limit at once.
    int closedAtOnce = 0;
    for (auto& client : idle) {
        bool closed = false;
        (void)client->ReadUntilClosed(50ms, &closed);
        closedAtOnce += closed ? 1 : 0;
    }
    EXPECT_GE(closedAtOnce, 40 - 6);
    EXPECT_LE(m_Server->OpenConnections(), 6U);
    EXPECT_TRUE(ScrapeWithin(15s));
}

// A client that sends its request a byte at a time is cut at the request's deadline, and one
// that sends an endless header is cut at the limit of bytes: neither holds a worker for long,
// and scrapes are served meanwhile by the other workers.
TEST_F(PageServerTest, SlowAndEndlessRequestsAreCut) {
    PageServerLimits limits;
    limits.workers = 4;
    limits.requestDeadline = 2s;
    limits.idleTimeout = 2s;
    Start(limits);
    std::vector<std::unique_ptr<RawClient>> slow;
    for (int i = 0; i < 3; ++i) {
        slow.push_back(std::make_unique<RawClient>(m_Port));
        ASSERT_TRUE(slow.back()->Send("GET /page HTTP/1.1\r\n"));
    }
    bool cut = false;
    std::thread dripping([&slow, &cut] {
        const auto until = Clock::now() + 20s;
        while (!cut && Clock::now() < until) {
            for (auto& client : slow) {
                cut = !client->Send("X") || cut;
            }
            std::this_thread::sleep_for(100ms);
        }
    });
    EXPECT_TRUE(Scrape());
    // The first slow client: cut, well before the 20 s it would go on for.
    bool closed = false;
    (void)slow.front()->ReadUntilClosed(15s, &closed);
    EXPECT_TRUE(closed) << "a slow client was not cut at the deadline";
    cut = true;
    dripping.join();

    RawClient endless(m_Port);
    ASSERT_TRUE(endless.Send("GET /page HTTP/1.1\r\nX-Endless: "));
    const std::string chunk(16 * 1024, 'a');
    for (int i = 0; i < 64 && endless.Send(chunk); ++i) {
    }
    const std::string answer = endless.ReadUntilClosed(15s, &closed);
    EXPECT_TRUE(closed) << "an endless header was read on";
    EXPECT_TRUE(answer.empty() || answer.starts_with("HTTP/1.1 400 ")) << answer;
    EXPECT_TRUE(Scrape());
}

// Stop cuts every open connection at once, whatever its client does: with slow and idle
// clients connected and deadlines far away, the server ends long before any of them.
TEST_F(PageServerTest, StopCutsOpenConnectionsAtOnce) {
    PageServerLimits limits;
    limits.requestDeadline = 60s;
    limits.idleTimeout = 60s;
    Start(limits);
    std::vector<std::unique_ptr<RawClient>> clients;
    for (int i = 0; i < 8; ++i) {
        clients.push_back(std::make_unique<RawClient>(m_Port));
        ASSERT_TRUE(clients.back()->Send("GET /page HTTP/1.1\r\nX-Slow: "));
    }
    for (int i = 0; i < 6; ++i) { // a worker is left for the scrape
        clients.push_back(std::make_unique<RawClient>(m_Port));
    }
    EXPECT_TRUE(Scrape());
    const auto stopping = Clock::now();
    m_Server->Stop();
    m_Thread.join();
    EXPECT_LT(Clock::now() - stopping, 10s) << "the stop waited for the clients";
    for (auto& client : clients) {
        bool closed = false;
        (void)client->ReadUntilClosed(5s, &closed);
        EXPECT_TRUE(closed);
    }
}

// A stop that comes before the server has started serving still ends it.
TEST_F(PageServerTest, StopBeforeServingEndsIt) {
    PageServerLimits limits;
    Start(limits);
    m_Server->Stop();
    m_Thread.join();
    SUCCEED();
}

TEST(PageServer, CarriesBodyTable) {
    const std::pair<httplib::Headers, bool> cases[] = {
        {{}, false},
        {{{"Content-Length", "0"}}, false},
        {{{"content-length", "000"}}, false},
        {{{"Content-Length", "1"}}, true},
        {{{"Content-Length", ""}}, true},
        {{{"Content-Length", "x"}}, true},
        {{{"Content-Length", "0"}, {"Content-Length", "7"}}, true},
        {{{"Transfer-Encoding", "chunked"}}, true},
        {{{"transfer-encoding", "gzip, chunked"}}, true},
    };
    for (const auto& [headers, body] : cases) {
        httplib::Request request;
        request.headers = headers;
        EXPECT_EQ(CarriesBody(request), body) << (headers.empty() ? "" : headers.begin()->second);
    }
}

} // namespace
} // namespace raidmon::metrics
