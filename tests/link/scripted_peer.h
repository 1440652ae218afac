#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/udp_socket.h"

namespace raidmon::testing {

using Bytes = std::vector<std::uint8_t>;

/// An answer frame built here, independently of the library's encoder.
inline Bytes AnswerFrame(const Bytes& payload) {
    // Built byte by byte: g++ 12 at -O2 misreads an insert after a five-byte initializer
    // list as an overrun (-Warray-bounds).
    Bytes frame;
    frame.reserve(payload.size() + 6);
    for (const std::uint8_t byte : {std::uint8_t{0x5E}, std::uint8_t{0x01}, std::uint8_t{0x61},
                                    static_cast<std::uint8_t>(payload.size()),
                                    static_cast<std::uint8_t>(payload.size() >> 8)}) {
        frame.push_back(byte);
    }
    frame.insert(frame.end(), payload.begin(), payload.end());
    unsigned sum = 0;
    for (std::size_t i = 3; i < frame.size(); ++i) {
        sum += frame[i];
    }
    frame.push_back(static_cast<std::uint8_t>(sum));
    return frame;
}

/// One datagram the peer sends back, after an optional delay, optionally from a second socket
/// on another address (a stray sender).
struct Reply {
    Bytes bytes;
    std::chrono::milliseconds delay{0};
    bool fromStray = false;
};

/// Sends one request to the controller at ip:port and returns the first datagram it answers
/// within a second (empty when none came): a peer that stands between raidmon and a simulated
/// controller takes its answers from there.
Bytes AskController(const char* ip, std::uint16_t port, const Bytes& request);

/// A controller stand-in on a loopback address: every request datagram it receives is recorded
/// and handed to the handler, whose replies it sends back to the request's source, one after
/// the other (a peer busy with its replies reads no request meanwhile, as a single-threaded
/// controller would); the destructor ends a long series of delayed replies.
class ScriptedPeer {
public:
    using Handler = std::function<std::vector<Reply>(const Bytes& request)>;

    /// Binds ip:port (port 0 = any free port); strayIp, when given, is the address of the
    /// second socket used for stray replies.
    explicit ScriptedPeer(const char* ip, std::uint16_t port = 0, const char* strayIp = nullptr);
    ~ScriptedPeer();
    ScriptedPeer(const ScriptedPeer&) = delete;
    ScriptedPeer& operator=(const ScriptedPeer&) = delete;

    void SetHandler(Handler handler);
    [[nodiscard]] std::uint16_t Port() const { return m_Port; }
    [[nodiscard]] std::vector<Bytes> Requests();
    [[nodiscard]] std::size_t RequestCount();

private:
    void Run(std::stop_token stop);

    int m_Fd = -1;
    int m_StrayFd = -1;
    std::uint16_t m_Port = 0;
    std::mutex m_Mutex; // guards m_Handler and m_Requests
    Handler m_Handler;
    std::vector<Bytes> m_Requests;
    std::jthread m_Thread; // last: stopped before the members it uses
};

} // namespace raidmon::testing
