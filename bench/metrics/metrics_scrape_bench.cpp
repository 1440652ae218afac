// The metrics page of many subsystems: how long a scrape takes (rendering alone, and a whole
// HTTP GET on loopback) and how large the page is, and how long a monitor thread's record of
// a poll waits while scrapes run back to back (a scrape must not hold up the polls).
//
//   build/rel/bench/metrics/metrics_bench [--benchmark_filter=...] [--subsystems=N]
//
// Each subsystem is a 16-bay box with a description: 2 raid sets, 4 volume sets (one
// rebuilding), 16 devices, 9 sensors, and a poll histogram.  Run it in a Release tree.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>

#include "metrics/metrics_store.h"
#include "metrics/page_response.h"

namespace {

using namespace std::chrono_literals;
using raidmon::metrics::AgentRow;
using raidmon::metrics::ComponentsReading;
using raidmon::metrics::MetricsStore;
using raidmon::metrics::SensorReading;

int g_Subsystems = 1000;

std::string Name(int i) {
    return "10." + std::to_string(i / 65536 % 256) + "." + std::to_string(i / 256 % 256) + "." +
           std::to_string(i % 256);
}

// A store and agent rows as a monitor of `count` subsystems holds them after some polls.
void Fill(MetricsStore& store, std::vector<AgentRow>& rows, int count) {
    for (int i = 0; i < count; ++i) {
        const std::string name = Name(i);
        char description[40];
        std::snprintf(description, sizeof description, "Rack %d, shelf %d", i / 16, i % 16);
        rows.push_back({name, "Y" + std::to_string(100000 + i), description,
                        raidmon::monitor::AgentState::Normal, 0, 0});
        ComponentsReading c;
        c.raidSets = {{0, "Raid Set # 000", "Normal"}, {1, "Raid Set # 001", "Rebuilding"}};
        for (int v = 0; v < 4; ++v) {
            c.volumeSets.push_back({v, "VOLUME#" + std::to_string(v),
                                    v == 3 ? "Rebuilding" : "Normal", v == 3 ? 0.42 : 0.0});
        }
        for (int d = 0; d < 16; ++d) {
            c.devices.push_back({std::to_string(d + 1), d < 14 ? "Raid Set 0" : "Hot Spare"});
        }
        c.sensors = {{SensorReading::Kind::Temperature, "Controller", "", 41.0, false},
                     {SensorReading::Kind::Temperature, "HDD #1", "", 36.0, false},
                     {SensorReading::Kind::Fan, "Fan#1", "", 3200.0, false},
                     {SensorReading::Kind::Fan, "Fan#2", "", 3150.0, false},
                     {SensorReading::Kind::Voltage, "+12.00V", "", 12.1, false},
                     {SensorReading::Kind::Voltage, "+5.00V", "", 5.02, false},
                     {SensorReading::Kind::Power, "Power#1", "", std::nullopt, false},
                     {SensorReading::Kind::Power, "Power#2", "", std::nullopt, false},
                     {SensorReading::Kind::Battery, "Battery", "", 0.96, false}};
        store.RecordComponents(name, c);
        for (int p = 0; p < 20; ++p) {
            store.RecordPoll(name, std::chrono::microseconds(300 + 97 * p), true);
        }
    }
}

// Argument 1: every subsystem has a new components reading before each page (none of its
// lines kept from the page before), the worst case; 0: the readings stay, as between most
// scrapes.
void BM_RenderPage(benchmark::State& state) {
    MetricsStore store;
    std::vector<AgentRow> rows;
    Fill(store, rows, g_Subsystems);
    const auto reading = store.Components(rows.front().subsystem);
    std::size_t bytes = 0;
    for (auto _ : state) {
        if (state.range(0) != 0) {
            state.PauseTiming();
            for (const AgentRow& row : rows) {
                store.RecordComponents(row.subsystem, *reading);
            }
            state.ResumeTiming();
        }
        const std::string page = store.Render(rows);
        bytes = page.size();
        benchmark::DoNotOptimize(page.data());
    }
    state.counters["subsystems"] = g_Subsystems;
    state.counters["page_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_RenderPage)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// A whole scrape: GET /metrics over loopback from the same kind of server raidmonctl runs;
// argument 1 asks for the page gzipped, as Prometheus does.
void BM_HttpScrape(benchmark::State& state) {
    MetricsStore store;
    std::vector<AgentRow> rows;
    Fill(store, rows, g_Subsystems);
    httplib::Server server;
    server.Get("/metrics", [&](const httplib::Request& request, httplib::Response& response) {
        raidmon::metrics::SetPageResponse(request, response, store.Render(rows));
    });
    const int port = server.bind_to_any_port("127.0.93.1");
    std::thread serving([&] { server.listen_after_bind(); });
    httplib::Client client("127.0.93.1", port);
    client.set_keep_alive(true);
    client.set_decompress(false);
    httplib::Headers headers;
    if (state.range(0) != 0) {
        headers.emplace("Accept-Encoding", "gzip");
    }
    std::size_t bytes = 0;
    for (auto _ : state) {
        const httplib::Result result = client.Get("/metrics", headers);
        if (!result || result->status != 200) {
            state.SkipWithError("the scrape failed");
            break;
        }
        bytes = result->body.size();
    }
    server.stop();
    serving.join();
    state.counters["sent_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_HttpScrape)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// How long a monitor thread's record of a poll takes while scrapes run back to back (argument
// 1), against the same without scrapes (argument 0).
void BM_PollRecord(benchmark::State& state) {
    MetricsStore store;
    std::vector<AgentRow> rows;
    Fill(store, rows, g_Subsystems);
    std::atomic<bool> stop{false};
    std::thread scraper([&] {
        while (state.range(0) != 0 && !stop.load()) {
            benchmark::DoNotOptimize(store.Render(rows).size());
        }
    });
    double worst = 0;
    std::vector<double> waits;
    int i = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        store.RecordPoll(Name(i++ % g_Subsystems), 1ms, true);
        const double wait =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count();
        worst = std::max(worst, wait);
        waits.push_back(wait);
        std::this_thread::sleep_for(1ms); // polls come far apart
    }
    stop.store(true);
    scraper.join();
    std::sort(waits.begin(), waits.end());
    state.counters["p99_wait_ms"] = waits.empty() ? 0 : waits[waits.size() * 99 / 100];
    state.counters["worst_wait_ms"] = worst;
}
BENCHMARK(BM_PollRecord)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->Iterations(2000);

} // namespace

int main(int argc, char** argv) {
    std::vector<char*> args;
    for (int i = 0; i < argc; ++i) {
        if (std::strncmp(argv[i], "--subsystems=", 13) == 0) {
            g_Subsystems = std::max(1, std::atoi(argv[i] + 13));
        } else {
            args.push_back(argv[i]);
        }
    }
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
