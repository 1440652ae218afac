#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>

namespace raidmon::mail::testing {

/// One accepted connection of the scripted server, seen from the server's side.
class ScriptedPeer {
public:
    explicit ScriptedPeer(int fd) : m_Fd(fd) {}
    /// Sends the text as it stands; false once the client has gone.
    bool Send(const std::string& text);
    /// One line without its "\r\n"; empty after 5 s of silence or a closed connection.
    std::string ReadLine();
    /// The message after DATA up to and including the final "\r\n.\r\n".
    std::string ReadData();
    void Pause(int milliseconds) {
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
    }
    void Close();

private:
    bool Fill();

    int m_Fd;
    std::string m_Held;
};

/// A TCP listener on a free loopback port that runs one script for the first connection on a
/// thread of its own, so the client under test meets a peer that does exactly what the script
/// says, including what a real server cannot be made to do.
class ScriptedServer {
public:
    explicit ScriptedServer(std::function<void(ScriptedPeer&)> script);
    ~ScriptedServer();
    ScriptedServer(const ScriptedServer&) = delete;
    ScriptedServer& operator=(const ScriptedServer&) = delete;

    [[nodiscard]] std::uint16_t Port() const { return m_Port; }
    /// Waits until the script has ended, so what it recorded can be read.
    void Join() {
        if (m_Thread.joinable()) {
            m_Thread.join();
        }
    }

private:
    int m_Listener = -1;
    std::uint16_t m_Port = 0;
    std::jthread m_Thread;
};

} // namespace raidmon::mail::testing
