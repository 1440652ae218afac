#pragma once

#include <string>

namespace raidsim {

/// Talks to a running simulator through its control socket: one JSON line out, one back.
class ControlClient {
public:
    explicit ControlClient(std::string path) : m_Path(std::move(path)) {}
    ~ControlClient();
    ControlClient(const ControlClient&) = delete;
    ControlClient& operator=(const ControlClient&) = delete;

    /// Sends one command line (a JSON object) and returns the answer line; false with a message
    /// when the simulator cannot be reached or does not answer within `timeoutMs`.
    [[nodiscard]] bool Call(const std::string& commandLine, std::string& answer, std::string& error,
                            int timeoutMs = 5000);

private:
    bool Connect(std::string& error);

    std::string m_Path;
    int m_Fd = -1;
};

} // namespace raidsim
