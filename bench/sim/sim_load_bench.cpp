// Many subsystems in one simulator, each polled for its event index once a second by a client
// thread: answer times, the simulator's share of one core and the process's memory.
//
//   sim_bench --benchmark_filter=PollLoad
//
// Arguments of PollLoad: subsystems, polls per second, seconds, broadcast sockets (0/1).
#include "sim/simulator.h"

#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include "process_usage.h"

namespace {

using Clock = std::chrono::steady_clock;
using nlohmann::json;
using raidmon::bench::CpuSeconds;
using raidmon::bench::RssKb;

std::string Address(std::size_t i) {
    return "127.1." + std::to_string(i / 250) + "." + std::to_string(i % 250 + 1);
}

// Builds a scenario at time scale 1 with `subsystems` identical entries. Each has four devices,
// one raid set over ports 0 to 2, one volume set on it, hardware monitor values and 20 identical
// events of type 5, code 38.
json Scenario(std::size_t subsystems, bool broadcast) {
    json list = json::array();
    for (std::size_t i = 0; i < subsystems; ++i) {
        json events = json::array();
        for (int e = 0; e < 20; ++e) {
            events.push_back({{"type", 5}, {"code", 38}});
        }
        list.push_back(
            {{"address", Address(i)},
             {"devices", json::array({{{"port", 0}, {"state", "member"}},
                                      {{"port", 1}, {"state", "member"}},
                                      {{"port", 2}, {"state", "member"}},
                                      {{"port", 3}, {"state", "free"}}})},
             {"raidSets", json::array({{{"members", {0, 1, 2}}}})},
             {"volumeSets", json::array({{{"raidSet", 0}, {"capacity", 1000000}}})},
             {"hwmon", {{"fans", {3000, 3000}}, {"voltages", {{12000, 12000}}}, {"power", {true}}}},
             {"events", events}});
    }
    return json{{"timeScale", 1}, {"broadcast", broadcast}, {"subsystems", list}};
}

// Counts CPU time of the calling thread only. PollLoad subtracts it from the process total so that
// what remains is the time spent by the simulator's own threads.
double ThreadCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

void PollLoad(benchmark::State& state) {
    const auto subsystems = std::size_t(state.range(0));
    const auto rate = double(state.range(1));
    const auto seconds = double(state.range(2));
    // Taken before the simulator is built, so that rssSim is the memory the loaded and started
    // simulator added.
    const long rssBefore = RssKb();
    raidsim::Simulator sim;
    std::string error;
    // If Load or Start fails, the run is skipped with the simulator's error text and the timed
    // loop never runs.
    if (!sim.Load(Scenario(subsystems, state.range(3) != 0).dump(), error) || !sim.Start(error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    const long rssSim = RssKb() - rssBefore;

    // Non-blocking, so the drain loop below stops as soon as the queue is empty instead of
    // blocking.
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
    // Asks for a 4 MiB receive buffer (4 << 20 bytes) so that answers arriving while the thread is
    // sending stay queued until they are drained.
    const int big = 4 << 20;
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &big, sizeof big);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    inet_pton(AF_INET, "127.0.0.1", &local.sin_addr);
    // Port 0 lets the kernel pick a port; the subsystems answer to that port.
    bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local);
    std::vector<sockaddr_in> peers(subsystems);
    for (std::size_t i = 0; i < subsystems; ++i) {
        peers[i].sin_family = AF_INET;
        peers[i].sin_port = htons(7890);
        inet_pton(AF_INET, Address(i).c_str(), &peers[i].sin_addr);
    }
    // The same request bytes are sent to every subsystem.
    const std::uint8_t poll19[] = {0x5E, 0x01, 0x61, 0x01, 0x00, 0x19, 0x1A};

    // Holds only the latest send time per subsystem; each answer's latency is measured against it.
    std::vector<Clock::time_point> sentAt(subsystems);
    std::vector<double> latenciesMs;
    std::size_t sent = 0;
    for (auto _ : state) {
        const double cpuStart = CpuSeconds();
        const double threadStart = ThreadCpuSeconds();
        const auto start = Clock::now();
        const auto end = start + std::chrono::duration<double>(seconds);
        while (Clock::now() < end) {
            // Poll number `sent` is due sent/rate seconds after start. For example, at rate 1000
            // the 2500th poll is due at 2.5 s. With one poll per subsystem per round (i = sent %
            // subsystems) and a rate equal to the subsystem count, each subsystem is polled once a
            // second. Polls that fall behind are sent back to back until the schedule is met
            // again.
            const auto due = start + std::chrono::duration_cast<Clock::duration>(
                                         std::chrono::duration<double>(double(sent) / rate));
            if (Clock::now() >= due) {
                const std::size_t i = sent % subsystems;
                sentAt[i] = Clock::now();
                sendto(fd, poll19, sizeof poll19, 0, reinterpret_cast<sockaddr*>(&peers[i]),
                       sizeof peers[i]);
                ++sent;
                continue;
            }
            pollfd p{fd, POLLIN, 0};
            // A due time already in the past gives a zero timeout, so ppoll only checks for
            // answers and returns.
            const auto wait = std::max<long long>(
                std::chrono::duration_cast<std::chrono::nanoseconds>(due - Clock::now()).count(),
                0);
            const timespec timeout{wait / 1000000000, wait % 1000000000};
            // A timeout or any result other than one ready socket goes back to the top to send or
            // to check the end time.
            if (ppoll(&p, 1, &timeout, nullptr) != 1) {
                continue;
            }
            std::uint8_t buffer[2048];
            sockaddr_in from{};
            socklen_t len = sizeof from;
            // Drains every answer already queued before waiting again.
            while (recvfrom(fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from),
                            &len) > 0) {
                const auto now = Clock::now();
                const std::uint32_t a = ntohl(from.sin_addr.s_addr);
                const std::size_t i = ((a >> 8) & 0xFF) * 250 + (a & 0xFF) - 1;
                if (i < subsystems) {
                    latenciesMs.push_back(
                        std::chrono::duration<double, std::milli>(now - sentAt[i]).count());
                }
                // Reset before each call because recvfrom overwrites it with the sender's address
                // length.
                len = sizeof from;
            }
        }
        const double wall = std::chrono::duration<double>(Clock::now() - start).count();
        // Process CPU minus this thread's CPU over the same span. Divided by wall time, this gives
        // the simulator's share of one core.
        const double simCpu = (CpuSeconds() - cpuStart) - (ThreadCpuSeconds() - threadStart);
        state.SetIterationTime(wall);
        state.counters["sim_cpu_share"] = simCpu / wall;
    }
    close(fd);
    std::sort(latenciesMs.begin(), latenciesMs.end());
    // Returns the sorted entry at index floor(p * (n - 1)), or 0 when there are no answers. For
    // example, with 1001 latencies, p = 0.99 gives index 990 and p = 1.0 gives the maximum.
    auto percentile = [&latenciesMs](double p) {
        return latenciesMs.empty() ? 0.0
                                   : latenciesMs[std::size_t(p * double(latenciesMs.size() - 1))];
    };
    state.counters["polls_sent"] = double(sent);
    state.counters["answers"] = double(latenciesMs.size());
    state.counters["p50_ms"] = percentile(0.50);
    state.counters["p99_ms"] = percentile(0.99);
    state.counters["max_ms"] = percentile(1.0);
    state.counters["sim_rss_mb"] = double(rssSim) / 1024.0;
    state.counters["process_rss_mb"] = double(RssKb()) / 1024.0;
    sim.Stop();
}

// Two runs with 1000 subsystems at 1000 polls a second for 20 seconds, differing only in broadcast
// sockets. Each is a single iteration timed by the wall time set above.
BENCHMARK(PollLoad)
    ->Args({1000, 1000, 20, 0})
    ->Args({1000, 1000, 20, 1})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

} // namespace

BENCHMARK_MAIN();
