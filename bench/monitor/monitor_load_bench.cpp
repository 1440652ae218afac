// The monitoring engine under load: N agents on the simulator at PollInterval 1, run for S
// seconds.  Reports the engine process's share of one core and its resident memory, the spread
// of each agent's poll intervals, and the detection latency of status alarms (a subsystem falls
// silent) and of controller events.  The simulator runs in a child process so that its own CPU
// time is not counted.
//
//   build/rel/bench/monitor/monitor_bench [--agents N] [--seconds S]
//
// Run it in a Release tree; it needs N + 1 loopback addresses 127.2.x.y and 2N file handles.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "link/ethernet_interface.h"
#include "link/frame.h"
#include "monitor/agent_item.h"
#include "monitor/agent_list.h"
#include "monitor/event_monitor.h"
#include "monitor/main_loop.h"
#include "monitor/ui_loop.h"
#include "notify/dispatcher.h"
#include "settings/preferences.h"
#include "sim/control_client.h"
#include "sim/simulator.h"

#include "process_usage.h"

namespace {

using Clock = std::chrono::steady_clock;
using nlohmann::json;
using raidmon::bench::CpuSeconds;
using raidmon::bench::RssKb;
using namespace std::chrono_literals;

// Read by both the simulator child and MonitorLoad; main sets it from --agents before forking, so
// the scenario and the engine always describe the same number of subsystems.
int g_Agents = 1000;
int g_Seconds = 30;
// The simulator child listens for control commands on this socket path, and MonitorLoad's
// ControlClient sends its event and silence commands to it.
const char* const kControlPath = "/tmp/raidmon-monitor-bench.sock";

std::string Address(int i) {
    return "127.2." + std::to_string(i / 250) + "." + std::to_string(i % 250 + 1);
}

// Every subsystem is identical: three devices (ports 0 and 1 members, port 2 free), one raid set
// built from devices 0 and 1, one volume set on it, and one fan, one voltage and one power entry.
json Scenario(int agents) {
    json list = json::array();
    for (int i = 0; i < agents; ++i) {
        list.push_back(
            {{"address", Address(i)},
             {"devices", json::array({{{"port", 0}, {"state", "member"}},
                                      {{"port", 1}, {"state", "member"}},
                                      {{"port", 2}, {"state", "free"}}})},
             {"raidSets", json::array({{{"members", {0, 1}}}})},
             {"volumeSets", json::array({{{"raidSet", 0}, {"capacity", 1000000}}})},
             {"hwmon", {{"fans", {3000}}, {"voltages", {{12000, 12000}}}, {"power", {true}}}}});
    }
    return json{{"timeScale", 1}, {"broadcast", false}, {"subsystems", list}};
}

// Takes the values by copy so sorting leaves the caller's vector alone. It picks the element at
// the truncated index p·(n−1): with 5 values and p = 0.99 that is 3.96, so index 3. p = 1.0 gives
// the maximum, 0.0 the minimum, and an empty input gives 0.
double Percentile(std::vector<double> values, double p) {
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    const auto at = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1));
    return values[at];
}

/// Stamps every event-index poll of one agent.
struct PollTimes {
    // Guards times: the transport appends while MonitorLoad clears and reads, so both sides take
    // this lock.
    std::mutex lock;
    std::vector<Clock::time_point> times;
};

// Forwards every call to the wrapped EthernetInterface. Exchange alone adds work: it stamps
// PollTimes for requests whose first payload byte is 0x19.
class TimingTransport : public raidmon::link::QelInterface {
public:
    TimingTransport(std::unique_ptr<raidmon::link::EthernetInterface> inner,
                    std::shared_ptr<PollTimes> polls)
        : m_Inner(std::move(inner)), m_Polls(std::move(polls)) {
        // The wrapper's own timeout is what the agent sees. Exchange copies it into the inner
        // transport before each exchange, so a timeout set on the wrapper takes effect.
        timeoutSeconds = 1;
    }
    std::int32_t Send(raidmon::link::_XFER_DESC* x) override { return m_Inner->Send(x); }
    std::int32_t Receive(raidmon::link::_XFER_DESC* x) override { return m_Inner->Receive(x); }
    std::int32_t Exchange(raidmon::link::_XFER_DESC* x) override {
        // The length test keeps the read of the payload byte inside the request buffer.
        if (x->requestLength > raidmon::link::kFramePayloadOffset &&
            x->request[raidmon::link::kFramePayloadOffset] == 0x19) {
            std::scoped_lock lock(m_Polls->lock);
            m_Polls->times.push_back(Clock::now());
        }
        m_Inner->timeoutSeconds = timeoutSeconds.load();
        return m_Inner->Exchange(x);
    }
    std::int32_t MaxDatagram() override { return m_Inner->MaxDatagram(); }
    int GetHandle() override { return m_Inner->GetHandle(); }
    void Lock() override { m_Inner->Lock(); }
    void Unlock() override { m_Inner->Unlock(); }

private:
    std::unique_ptr<raidmon::link::EthernetInterface> m_Inner;
    std::shared_ptr<PollTimes> m_Polls;
};

/// Stamps the first time each (source, text) is shown.
class TimingWindow : public raidmon::monitor::IMainWindow {
public:
    // emplace never replaces an existing key, so only the first time a source and text pair is
    // shown counts. Later rows with the same text leave the stamp alone.
    void ShowEventRow(const raidmon::monitor::EventRow& row) override {
        std::scoped_lock lock(m_Lock);
        m_Seen.emplace(row.source + " " + row.text, Clock::now());
    }
    void ShowMessageText(const std::string&) override {}
    void ShowStatusMessage(const std::string&) override {}
    void ShowClock(const std::string&) override {}
    void ShowAgentState(const raidmon::monitor::CAgentItem&,
                        raidmon::monitor::AgentState) override {}
    void StartBeeper() override {}
    void StartFlashing() override {}
    void StopAlarm() override {}
    void ShowMessage(unsigned) override {}

    // Leaves *when untouched and returns false when the key has not been shown yet.
    bool Seen(const std::string& key, Clock::time_point* when) {
        std::scoped_lock lock(m_Lock);
        auto it = m_Seen.find(key);
        if (it == m_Seen.end()) {
            return false;
        }
        *when = it->second;
        return true;
    }

private:
    std::mutex m_Lock;
    std::map<std::string, Clock::time_point> m_Seen;
};

// Succeeds only if the answer text contains "ok":true written exactly that way, with no spaces. A
// failed call is reported on stderr. The callers below ignore the result, so a rejected command
// surfaces only as a key that is never seen.
bool Control(raidsim::ControlClient& client, const json& command) {
    std::string answer;
    std::string error;
    if (!client.Call(command.dump(), answer, error)) {
        std::fprintf(stderr, "control: %s\n", error.c_str());
        return false;
    }
    return answer.find("\"ok\":true") != std::string::npos;
}

/// Waits until every key is seen (or `limit` passed); the latencies in seconds from `start`.
std::vector<double> Latencies(TimingWindow& window, const std::vector<std::string>& keys,
                              const std::vector<Clock::time_point>& starts, Clock::duration limit) {
    std::vector<double> latencies;
    // One deadline covers all keys, not one per key. Once it passes, each remaining key is checked
    // only once.
    const auto end = Clock::now() + limit;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        Clock::time_point seen;
        while (!window.Seen(keys[i], &seen) && Clock::now() < end) {
            std::this_thread::sleep_for(10ms);
        }
        // The second check is needed because the wait loop may end on the deadline rather than on
        // a sighting. Keys never seen are dropped, so the result can be shorter than keys; the
        // *_seen counters report how many were kept.
        if (window.Seen(keys[i], &seen)) {
            latencies.push_back(std::chrono::duration<double>(seen - starts[i]).count());
        }
    }
    return latencies;
}

void MonitorLoad(benchmark::State& state) {
    const int agents = g_Agents;
    for (auto _ : state) {
        const std::string dir = "/tmp/raidmon-monitor-bench";
        std::filesystem::create_directories(dir);
        // Settings live in a scratch directory under /tmp. The engine polls every second, with one
        // retry and a one-second timeout.
        raidmon::settings::CPreferences preferences(dir + "/raidmon.ini",
                                                    raidmon::platform::SecretStore(dir + "/key"));
        preferences.SetSaveOnDestroy(false);
        preferences.Update([](raidmon::settings::Preferences& p) {
            p.PollInterval = 1;
            p.PollRetries = 1;
            p.PollTimeout = 1;
        });
        raidmon::monitor::UiLoop ui;
        TimingWindow window;
        raidmon::monitor::FailedDeviceQueue queue;
        raidmon::monitor::AgentList list;
        raidmon::monitor::MainLoop mainLoop(ui, window, list, queue, [](std::string_view) {});
        raidmon::notify::NoNotifier notifier;
        raidmon::notify::CDispatcher dispatcher(preferences, mainLoop, notifier);
        raidmon::monitor::MonitorServices services{
            dispatcher, mainLoop, queue, preferences, [](std::uint32_t) { return 1; }, 1000ms};
        // The UI loop and the main-loop timers are running before any agent is created or started.
        ui.Start();
        mainLoop.StartTimers();

        // Attaching asks each controller several questions: do it on many threads at once.
        std::vector<std::shared_ptr<PollTimes>> polls(static_cast<std::size_t>(agents));
        // Slot i of created and polls belongs to Address(i). This lets the workers fill slots in
        // any order and still keep agents, stamps and addresses aligned.
        std::vector<std::unique_ptr<raidmon::monitor::CAgentItem>> created(polls.size());
        {
            // Each worker claims the next index with an atomic post-increment and stops once the
            // index reaches agents, so every index is handled exactly once.
            std::atomic<int> next{0};
            // The jthreads join when this block ends. Every agent is therefore attached before the
            // loop below hands them to the list.
            std::vector<std::jthread> workers;
            for (int w = 0; w < 64; ++w) {
                workers.emplace_back([&] {
                    for (int i = next++; i < agents; i = next++) {
                        const std::string address = Address(i);
                        auto inner = std::make_unique<raidmon::link::EthernetInterface>();
                        inner->timeoutSeconds = 1;
                        inner->Open(address.c_str(), 7890);
                        const auto at = static_cast<std::size_t>(i);
                        // polls[at] is filled before the address check, so every slot has a
                        // PollTimes even when its agent is skipped.
                        polls[at] = std::make_shared<PollTimes>();
                        std::uint32_t ip = 0;
                        if (!raidmon::platform::ParseIpv4(address.c_str(), &ip)) {
                            continue;
                        }
                        created[at] = std::make_unique<raidmon::monitor::CAgentItem>(
                            preferences, raidmon::platform::Ipv4Endpoint{ip, 7890});
                        created[at]->AttachInterface(
                            std::make_unique<TimingTransport>(std::move(inner), polls[at]));
                    }
                });
            }
        }
        // Agents join the list and start their event monitors one at a time on this thread, in
        // index order.
        for (auto& agent : created) {
            raidmon::monitor::StartEvtMonitor(*list.Append(std::move(agent)), services);
        }
        // Let every agent finish its start-up checks before measuring.
        std::this_thread::sleep_for(10s);
        // Drops the stamps from start-up so the intervals cover only the measured window.
        for (auto& p : polls) {
            std::scoped_lock lock(p->lock);
            p->times.clear();
        }
        // CpuSeconds counts this process only. The simulator runs in the forked child, so its time
        // stays out of the share.
        const double cpuStart = CpuSeconds();
        const auto wallStart = Clock::now();
        std::this_thread::sleep_for(std::chrono::seconds(g_Seconds));
        const double cpu = CpuSeconds() - cpuStart;
        const double wall = std::chrono::duration<double>(Clock::now() - wallStart).count();
        const long rss = RssKb();

        std::vector<double> intervals;
        // An agent counts as starved when its stamp count is below wall / 2. Over a 30-second
        // window that means fewer than 15 polls.
        std::size_t starved = 0; // agents that polled less than once per two seconds
        for (auto& p : polls) {
            std::scoped_lock lock(p->lock);
            // An agent with k stamps adds k − 1 intervals.
            for (std::size_t k = 1; k < p->times.size(); ++k) {
                intervals.push_back(
                    std::chrono::duration<double>(p->times[k] - p->times[k - 1]).count());
            }
            starved += static_cast<double>(p->times.size()) < wall / 2 ? 1 : 0;
        }

        // Detection: controller events on 100 agents, then 100 other agents fall silent.
        raidsim::ControlClient client(kControlPath);
        // Events go to agents 0 to sample−1 and silence to sample to 2·sample−1, so the two groups
        // never overlap. With a single agent, sample is 0 and both phases are skipped.
        const int sample = std::min(100, agents / 2);
        std::vector<std::string> keys;
        std::vector<Clock::time_point> starts;
        for (int i = 0; i < sample; ++i) {
            // The start is stamped before the control call, so the latency includes the command's
            // own round trip.
            starts.push_back(Clock::now());
            Control(client, {{"cmd", "event"}, {"target", Address(i)}, {"type", 4}, {"code", 0}});
            // The key must match TimingWindow's form exactly: the row's source, a space, then the
            // row's text.
            keys.push_back(Address(i) + " HOST SCSI Bus Reset");
            std::this_thread::sleep_for(7ms); // spread over the poll phase
        }
        const std::vector<double> eventLatency = Latencies(window, keys, starts, 30s);
        keys.clear();
        starts.clear();
        for (int i = sample; i < 2 * sample; ++i) {
            starts.push_back(Clock::now());
            Control(client, {{"cmd", "silent"}, {"target", Address(i)}});
            keys.push_back(Address(i) + " Device Down");
            std::this_thread::sleep_for(7ms);
        }
        const std::vector<double> downLatency = Latencies(window, keys, starts, 30s);

        state.counters["agents"] = agents;
        // The share is CPU seconds over wall seconds: 3 s of CPU in 30 s reads as 10.
        state.counters["cpu_pct_of_core"] = 100.0 * cpu / wall;
        state.counters["rss_mb"] = static_cast<double>(rss) / 1024.0;
        state.counters["poll_interval_p50_s"] = Percentile(intervals, 0.50);
        state.counters["poll_interval_p99_s"] = Percentile(intervals, 0.99);
        state.counters["poll_interval_max_s"] = Percentile(intervals, 1.0);
        state.counters["poll_interval_min_s"] = Percentile(intervals, 0.0);
        state.counters["agents_starved"] = static_cast<double>(starved);
        state.counters["event_latency_p50_s"] = Percentile(eventLatency, 0.5);
        state.counters["event_latency_p99_s"] = Percentile(eventLatency, 0.99);
        state.counters["event_seen"] = static_cast<double>(eventLatency.size());
        state.counters["down_latency_p50_s"] = Percentile(downLatency, 0.5);
        state.counters["down_latency_p99_s"] = Percentile(downLatency, 0.99);
        state.counters["down_seen"] = static_cast<double>(downLatency.size());

        // Teardown stops the timers and the UI, asks every agent to stop, then takes agents off
        // the list one by one until TakeFront yields nothing, destroying each as it goes.
        mainLoop.StopTimers();
        ui.Stop();
        list.RequestStopAll();
        while (auto agent = list.TakeFront()) {
            agent.reset();
        }
    }
}

// One long iteration, timed by the wall clock, because the engine's own threads do the work.
BENCHMARK(MonitorLoad)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

// The parent gets the child's pid back. The child loads the scenario, serves until it is
// signalled, and never returns from this function.
pid_t StartSimulator(int agents) {
    const pid_t child = fork();
    if (child != 0) {
        return child;
    }
    raidsim::Simulator sim;
    std::string error;
    sim.SetControlPath(kControlPath);
    if (!sim.Load(Scenario(agents).dump(), error) || !sim.Start(error)) {
        std::fprintf(stderr, "simulator: %s\n", error.c_str());
        _exit(1);
    }
    // Blocks until a signal arrives; the SIGTERM from main ends the child.
    pause(); // until the parent ends it
    _exit(0);
}

} // namespace

int main(int argc, char** argv) {
    std::vector<char*> rest;
    for (int i = 0; i < argc; ++i) {
        // --agents and --seconds take the following argument, which is consumed. Every other
        // argument is passed on to the benchmark library.
        if (std::strcmp(argv[i], "--agents") == 0 && i + 1 < argc) {
            g_Agents = std::atoi(argv[++i]);
        } else if (std::strcmp(argv[i], "--seconds") == 0 && i + 1 < argc) {
            g_Seconds = std::atoi(argv[++i]);
        } else {
            rest.push_back(argv[i]);
        }
    }
    // Raises the soft limit on open files to the hard limit, since each agent needs its own
    // handles.
    rlimit files{};
    getrlimit(RLIMIT_NOFILE, &files);
    files.rlim_cur = files.rlim_max;
    setrlimit(RLIMIT_NOFILE, &files);
    // The simulator is forked before the benchmark library is initialised. The fixed three-second
    // sleep is the only wait for it to come up; nothing checks that it is ready.
    const pid_t sim = StartSimulator(g_Agents);
    std::this_thread::sleep_for(3s);
    int count = static_cast<int>(rest.size());
    benchmark::Initialize(&count, rest.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Ends and reaps the simulator child once every benchmark has finished.
    kill(sim, SIGTERM);
    waitpid(sim, nullptr, 0);
    return 0;
}
