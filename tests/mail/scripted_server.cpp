/*
 * Serves one scripted connection per ScriptedServer: the constructor listens on loopback and
 * starts a thread that waits up to 5 s for a client, accepts it and hands a ScriptedPeer to the
 * script. The peer reads into m_Held through Fill, so ReadLine and ReadData cut whole frames out
 * of it and keep any surplus for the next call.
 */
#include "scripted_server.h"

#include "loopback_listener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace raidmon::mail::testing {

namespace {
constexpr int kPeerTimeoutMs = 5000;
}

bool ScriptedPeer::Send(const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        // MSG_NOSIGNAL turns a vanished client into a false return instead of a SIGPIPE that would
        // end the test process.
        const ssize_t sent = send(m_Fd, text.data() + done, text.size() - done, MSG_NOSIGNAL);
        if (sent <= 0) {
            return false;
        }
        done += static_cast<std::size_t>(sent);
    }
    return true;
}

bool ScriptedPeer::Fill() {
    pollfd entry{m_Fd, POLLIN, 0};
    // Silence for 5 s or a poll error both count as failure, so a stalled client cannot hang the
    // script.
    if (poll(&entry, 1, kPeerTimeoutMs) <= 0) {
        return false;
    }
    char buffer[4096];
    const ssize_t got = recv(m_Fd, buffer, sizeof buffer, 0);
    if (got <= 0) {
        return false;
    }
    m_Held.append(buffer, static_cast<std::size_t>(got));
    return true;
}

std::string ScriptedPeer::ReadLine() {
    for (;;) {
        const std::size_t end = m_Held.find("\r\n");
        if (end != std::string::npos) {
            std::string line = m_Held.substr(0, end);
            m_Held.erase(0, end + 2);
            return line;
        }
        if (!Fill()) {
            return {};
        }
    }
}

std::string ScriptedPeer::ReadData() {
    for (;;) {
        const std::size_t end = m_Held.find("\r\n.\r\n");
        if (end != std::string::npos) {
            // The 5 covers the terminator's bytes, which stay in the returned text.
            std::string data = m_Held.substr(0, end + 5);
            m_Held.erase(0, end + 5);
            return data;
        }
        if (!Fill()) {
            return {};
        }
    }
}

void ScriptedPeer::Close() {
    if (m_Fd >= 0) {
        close(m_Fd);
        m_Fd = -1;
    }
}

ScriptedServer::ScriptedServer(std::function<void(ScriptedPeer&)> script) {
    m_Listener = ListenOnLoopback(1, m_Port);
    // Without a listener no thread starts and Port() stays 0.
    if (m_Listener < 0) {
        return;
    }
    m_Thread = std::jthread([this, script = std::move(script)] {
        pollfd entry{m_Listener, POLLIN, 0};
        if (poll(&entry, 1, kPeerTimeoutMs) <= 0) {
            return;
        }
        const int fd = accept(m_Listener, nullptr, nullptr);
        if (fd < 0) {
            return;
        }
        ScriptedPeer peer(fd);
        script(peer);
        peer.Close();
    });
}

ScriptedServer::~ScriptedServer() {
    // Joining first keeps the script thread from using the listener after it has been closed.
    if (m_Thread.joinable()) {
        m_Thread.join();
    }
    if (m_Listener >= 0) {
        close(m_Listener);
    }
}

} // namespace raidmon::mail::testing
