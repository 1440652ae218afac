#pragma once

// A deliberately small controller client of the tests' own: frame builder, checksum, datagram
// gathering.  It shares no code with the simulator so that a misreading on one side shows.

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace simtest {

using Bytes = std::vector<std::uint8_t>;

inline std::uint8_t SumChecksum(const Bytes& frame) {
    unsigned sum = 0;
    for (std::size_t i = 3; i + 1 < frame.size(); ++i) {
        sum += frame[i];
    }
    return std::uint8_t(sum & 0xFF);
}

// Built in a vector of its final size, byte by byte: growing a small vector by insert() makes
// g++ 12 report a false out-of-bounds copy in optimised builds.
inline Bytes BuildFrame(std::uint8_t command, const Bytes& data) {
    const std::size_t length = data.size() + 1;
    Bytes f(data.size() + 7, 0);
    f[0] = 0x5E;
    f[1] = 0x01;
    f[2] = 0x61;
    f[3] = std::uint8_t(length & 0xFF);
    f[4] = std::uint8_t(length >> 8);
    f[5] = command;
    for (std::size_t i = 0; i < data.size(); ++i) {
        f[6 + i] = data[i];
    }
    f.back() = SumChecksum(f);
    return f;
}

inline std::uint32_t Le32At(const Bytes& b, std::size_t o) {
    return std::uint32_t(b.at(o)) | std::uint32_t(b.at(o + 1)) << 8 |
           std::uint32_t(b.at(o + 2)) << 16 | std::uint32_t(b.at(o + 3)) << 24;
}
inline std::uint16_t Le16At(const Bytes& b, std::size_t o) {
    return std::uint16_t(b.at(o) | b.at(o + 1) << 8);
}
inline std::uint64_t Le64At(const Bytes& b, std::size_t o) {
    return std::uint64_t(Le32At(b, o)) | std::uint64_t(Le32At(b, o + 4)) << 32;
}
inline std::string TextAt(const Bytes& b, std::size_t o, std::size_t width) {
    std::string s;
    for (std::size_t i = 0; i < width && b.at(o + i) != 0; ++i) {
        s.push_back(char(b[o + i]));
    }
    return s;
}

/// One answer as it came off the wire.
struct Answer {
    Bytes frame;                        // the whole frame
    std::vector<std::size_t> datagrams; // sizes of the datagrams it arrived in
    std::string from;                   // "address:port" of the sender
    [[nodiscard]] Bytes Payload() const { return Bytes(frame.begin() + 5, frame.end() - 1); }
    [[nodiscard]] bool ChecksumOk() const {
        return !frame.empty() && SumChecksum(frame) == frame.back();
    }
    /// The status letter of a one-byte answer, or 0.
    [[nodiscard]] char Letter() const { return frame.size() == 7 ? char(frame[5]) : 0; }
};

class TinyClient {
public:
    explicit TinyClient(const std::string& address, std::uint16_t port = 7890,
                        const std::string& bindAddress = "127.0.0.1") {
        m_Fd = socket(AF_INET, SOCK_DGRAM, 0);
        const int one = 1;
        setsockopt(m_Fd, SOL_SOCKET, SO_BROADCAST, &one, sizeof one);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        inet_pton(AF_INET, bindAddress.c_str(), &local.sin_addr);
        bind(m_Fd, reinterpret_cast<sockaddr*>(&local), sizeof local);
        m_Peer.sin_family = AF_INET;
        m_Peer.sin_port = htons(port);
        inet_pton(AF_INET, address.c_str(), &m_Peer.sin_addr);
    }
    ~TinyClient() { close(m_Fd); }
    TinyClient(const TinyClient&) = delete;
    TinyClient& operator=(const TinyClient&) = delete;

    /// Sends a frame in datagrams of at most 1400 bytes.
    void SendRaw(const Bytes& frame) {
        for (std::size_t o = 0; o < frame.size(); o += 1400) {
            const std::size_t n = std::min<std::size_t>(1400, frame.size() - o);
            sendto(m_Fd, frame.data() + o, n, 0, reinterpret_cast<sockaddr*>(&m_Peer),
                   sizeof m_Peer);
        }
    }

    /// Gathers one answer frame from whoever sends it; nothing after `timeoutMs` of silence.
    std::optional<Answer> Receive(int timeoutMs = 2000) {
        Answer a;
        std::size_t expected = 0;
        while (expected == 0 || a.frame.size() < expected) {
            pollfd p{m_Fd, POLLIN, 0};
            if (poll(&p, 1, timeoutMs) != 1) {
                return std::nullopt;
            }
            std::uint8_t buffer[65536];
            sockaddr_in from{};
            socklen_t len = sizeof from;
            const ssize_t n =
                recvfrom(m_Fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &len);
            if (n <= 0) {
                return std::nullopt;
            }
            char text[INET_ADDRSTRLEN];
            inet_ntop(AF_INET, &from.sin_addr, text, sizeof text);
            a.from = std::string(text) + ":" + std::to_string(ntohs(from.sin_port));
            a.datagrams.push_back(std::size_t(n));
            a.frame.insert(a.frame.end(), buffer, buffer + n);
            if (expected == 0 && a.frame.size() >= 6) {
                expected = std::size_t(a.frame[3] | a.frame[4] << 8) + 6;
            }
        }
        return a;
    }

    std::optional<Answer> Call(std::uint8_t command, const Bytes& data = {}, int timeoutMs = 2000) {
        SendRaw(BuildFrame(command, data));
        return Receive(timeoutMs);
    }

    /// The answer's payload; fails the calling test (empty result) when no answer came.
    Bytes Payload(std::uint8_t command, const Bytes& data = {}) {
        auto a = Call(command, data);
        return a ? a->Payload() : Bytes{};
    }

    /// The status letter answered, or 0 when the answer was data or missing.
    char Letter(std::uint8_t command, const Bytes& data = {}) {
        auto a = Call(command, data);
        return a ? a->Letter() : 0;
    }

private:
    int m_Fd = -1;
    sockaddr_in m_Peer{};
};

inline Bytes Text(const std::string& s) {
    return Bytes(s.begin(), s.end());
}
inline Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& p : parts) {
        out.insert(out.end(), p.begin(), p.end());
    }
    return out;
}

// The guard tokens as the firmware expects them.
inline const Bytes kConfigGuard = Text("CFGGUARD");
inline const Bytes kSetupGuard = Text("SETGUARD");
inline const Bytes kSmartTag = Text("SMRT");
inline const Bytes kLogoGuard = Text("LOGO");

/// Data of a 0x1F request: 0x08, the guard, the sub-code, then `rest`, zero-filled to `length`.
inline Bytes ConfigRequest(std::uint8_t subCode, const Bytes& rest, std::size_t length) {
    Bytes d = Concat({{0x08}, kConfigGuard, {subCode}, rest});
    d.resize(std::max(d.size(), length), 0);
    return d;
}

inline Bytes SmartRequest(std::uint8_t subCode, std::uint8_t device, std::uint8_t value = 0) {
    return Concat({{subCode}, kSmartTag, {device, value}});
}

} // namespace simtest
