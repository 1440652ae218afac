#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <mutex>

#include <httplib.h>

namespace raidmon::metrics {

/// What a PageServer allows each client.  The defaults suit a metrics page scraped by a few
/// Prometheus servers; the monitor's own work (its alarm mail above all) must never run short of
/// descriptors, memory or threads because of what clients of the page do.
struct PageServerLimits {
    /// Connections open at once, those waiting for a worker included.  A connection beyond them
    /// is closed as soon as it is accepted, so the server never holds more descriptors than this.
    std::size_t maxConnections = 64;
    /// Connections served at once, each on a thread of its own.
    std::size_t workers = 16;
    /// From the first byte of a request to the last byte of its answer.
    std::chrono::milliseconds requestDeadline{10000};
    /// How long a connection may stay open without a request: before its first one and between
    /// two on a kept-alive connection.
    std::chrono::milliseconds idleTimeout{5000};
    /// Requests served on one connection before it is closed.
    std::size_t keepAliveRequests = 100;
    /// The most a request line and its headers may hold together.
    std::size_t maxHeaderBytes = 64 * 1024;
};

/// An HTTP server for pages that are only read (GET and HEAD).  It takes no request bodies: a
/// request announcing one (Content-Length above 0, or any Transfer-Encoding) is answered 413 and
/// its connection closed without the body being read, so no client can make it hold or inflate
/// one.  It holds every client to its PageServerLimits, and Stop cuts every open connection at
/// once.  Serve it on a thread of its own with Serve; add handlers with Get as on httplib::Server
/// (its logger is taken).
class PageServer : public httplib::Server {
public:
    explicit PageServer(PageServerLimits limits = {});
    ~PageServer() override;
    PageServer(const PageServer&) = delete;
    PageServer& operator=(const PageServer&) = delete;

    /// Accepts and serves connections on the bound port until Stop; false when the listening
    /// socket failed.  Returns at once when Stop came first.
    bool Serve();
    /// Stops serving: no new connection is taken, every open one is closed at once whatever its
    /// client is doing, and Serve returns as soon as its workers have ended.  Safe to call more
    /// than once, and from any thread while Serve runs or before it starts.
    void Stop();

    /// The connections open now, those waiting for a worker included.
    [[nodiscard]] std::size_t OpenConnections() const { return m_Open.load(); }

private:
    class Workers;
    class Connection;

    // Serves one accepted connection and closes it; called by httplib on a worker (or, for a
    // connection beyond the limit, on the accepting thread, which closes it at once).
    bool process_and_close_socket(socket_t sock) override;

    const PageServerLimits m_Limits;
    // Readable from Stop on: wakes every wait of every connection at once.
    int m_StopEvent = -1;
    std::atomic<bool> m_Stopping{false};
    std::mutex m_ServeLock; // guards m_Serving against a Stop coming as Serve starts
    bool m_Serving = false;
    std::atomic<bool> m_Served{false};
    std::atomic<bool> m_ListenerStopped{false};
    std::atomic<std::size_t> m_Open{0};
};

/// Whether a request announces a body: a Content-Length other than 0, or a Transfer-Encoding.
[[nodiscard]] bool CarriesBody(const httplib::Request& request);

} // namespace raidmon::metrics
