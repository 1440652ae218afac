// The cost of one exchange on loopback: the CPU time of an exchange with a silent controller
// (the transport must wait, not spin) and the wall time of one with a controller that answers
// at once (the pause after the send should be the only wait).
#include <atomic>
#include <ctime>
#include <cstdint>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include "link/ethernet_interface.h"
#include "link/frame.h"

namespace {

using namespace raidmon::link;

// A UDP endpoint on a loopback address that either stays silent or answers every request at
// once with the answer frame of status letter A.
class LoopbackController {
public:
    LoopbackController(const char* ip, bool answer) : m_Answer(answer) {
        m_Fd = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(7890);
        inet_pton(AF_INET, ip, &addr.sin_addr);
        bind(m_Fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
        m_Thread = std::thread([this] { Serve(); });
    }
    ~LoopbackController() {
        m_Stop = true;
        m_Thread.join();
        close(m_Fd);
    }

private:
    void Serve() {
        static const std::uint8_t kAnswer[] = {0x5E, 0x01, 0x61, 0x01, 0x00, 0x41, 0x42};
        std::vector<std::uint8_t> request(65536);
        while (!m_Stop) {
            pollfd pfd{m_Fd, POLLIN, 0};
            if (poll(&pfd, 1, 20) <= 0) {
                continue;
            }
            sockaddr_in from{};
            socklen_t length = sizeof from;
            if (recvfrom(m_Fd, request.data(), request.size(), 0,
                         reinterpret_cast<sockaddr*>(&from), &length) >= 0 &&
                m_Answer) {
                sendto(m_Fd, kAnswer, sizeof kAnswer, 0, reinterpret_cast<const sockaddr*>(&from),
                       sizeof from);
            }
        }
    }

    int m_Fd = -1;
    bool m_Answer;
    std::atomic<bool> m_Stop{false};
    std::thread m_Thread;
};

double ThreadCpuMs() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

std::int32_t ExchangeOnce(EthernetInterface& transport) {
    std::uint8_t request[7];
    BuildRequestFrame(0x24, nullptr, 0, request, sizeof request);
    std::vector<std::uint8_t> answer(2048);
    _XFER_DESC xfer;
    xfer.request = request;
    xfer.requestLength = sizeof request;
    xfer.answer = answer.data();
    xfer.answerCapacity = static_cast<std::int32_t>(answer.size());
    xfer.frameLength = &ControllerFrameLength;
    return transport.Exchange(&xfer);
}

// CPU time of the calling thread for a 1-second silence limit (target: under 5 ms).
void BM_SilentExchangeCpuTime(benchmark::State& state) {
    LoopbackController controller("127.0.4.1", /*answer=*/false);
    EthernetInterface transport;
    transport.timeoutSeconds = 0;
    transport.Open("127.0.4.1", 7890);
    transport.timeoutSeconds = 1;
    double cpuMs = 0;
    for (auto _ : state) {
        const double start = ThreadCpuMs();
        if (ExchangeOnce(transport) != kXferNoAnswer) {
            state.SkipWithError("expected a time-out");
        }
        cpuMs += ThreadCpuMs() - start;
    }
    // The CPU time of the exchanging thread alone (the column above counts the whole process,
    // the stand-in controller's thread included).
    state.counters["exchange_thread_cpu_ms"] =
        benchmark::Counter(cpuMs / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_SilentExchangeCpuTime)->Iterations(3)->Unit(benchmark::kMillisecond);

// Wall time of an exchange whose controller answers at once (target: 100 ms plus under 2 ms).
void BM_AnsweredExchangeWallTime(benchmark::State& state) {
    LoopbackController controller("127.0.4.2", /*answer=*/true);
    EthernetInterface transport;
    transport.timeoutSeconds = 1;
    transport.Open("127.0.4.2", 7890);
    for (auto _ : state) {
        if (ExchangeOnce(transport) != 7) {
            state.SkipWithError("expected the answer");
        }
    }
}
BENCHMARK(BM_AnsweredExchangeWallTime)
    ->Iterations(20)
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
