#pragma once

#include <cstdint>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "loopback_listener.h"

namespace raidmon::mail::testing {

/// A mail server that never completes a TCP handshake: a loopback listener that accepts
/// nothing, its accept queue filled by connections of its own, so that the system drops every
/// further SYN and a client's connect() just waits.
class Tarpit {
public:
    Tarpit() {
        m_Listener = ListenOnLoopback(0, m_Port);
        if (m_Listener < 0) {
            return;
        }
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(m_Port);
        // Connect until one connection stays unanswered: the queue is full from then on.
        for (int i = 0; i < 16; ++i) {
            const int client = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
            m_Clients.push_back(client);
            (void)connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address);
            pollfd entry{client, POLLOUT, 0};
            if (poll(&entry, 1, 300) == 0) {
                m_Full = true;
                return;
            }
        }
    }
    ~Tarpit() {
        for (const int client : m_Clients) {
            close(client);
        }
        if (m_Listener >= 0) {
            close(m_Listener);
        }
    }
    Tarpit(const Tarpit&) = delete;
    Tarpit& operator=(const Tarpit&) = delete;

    /// Whether further connections hang (the accept queue is full).
    [[nodiscard]] bool Full() const { return m_Full; }
    [[nodiscard]] std::uint16_t Port() const { return m_Port; }

private:
    int m_Listener = -1;
    std::uint16_t m_Port = 0;
    bool m_Full = false;
    std::vector<int> m_Clients;
};

} // namespace raidmon::mail::testing
