// The traffic and wall time of the configuration getters against the controller simulator on
// loopback: every item read asks the controller's name and reads the item's blocks, so a getter
// costs two to three exchanges per item, and each exchange at least the transport's 100 ms pause
// after its request.
//   build/<dir>/bench/link/link_queries_bench
#include <memory>
#include <string>

#include <benchmark/benchmark.h>

#include "link/ethernet_interface.h"
#include "link/qellib.h"
#include "sim/simulator.h"

namespace {

using namespace raidmon::link;

const char* const kScenario = R"({
  "timeScale": 0, "port": 7890, "broadcast": 0,
  "subsystems": [
    {"address": "127.0.63.1", "configLayout": 0,
     "sysInfo": {"family": 1, "kind": 5, "firmware": "V1.49 2025-06-01"},
     "config": {"15": 1, "43": "raid-alerts", "66": "RAID 1", "67": "Storage Admin"}},
    {"address": "127.0.63.2", "configLayout": 1,
     "sysInfo": {"family": 2, "kind": 8, "volumeSetLimit": 16, "firmware": "V1.51 2025-09-20"},
     "config": {"15": 1, "43": "raid-alerts"}}
  ]
})";

raidsim::Simulator& Simulator() {
    static raidsim::Simulator* simulator = [] {
        auto* s = new raidsim::Simulator();
        std::string error;
        if (!s->Load(kScenario, error) || !s->Start(error)) {
            std::fprintf(stderr, "simulator: %s\n", error.c_str());
            std::exit(1);
        }
        return s;
    }();
    return *simulator;
}

template <typename Record, Status (CQellib::*Getter)(Record*)>
void RunGetter(benchmark::State& state, const char* address) {
    Simulator();
    CQellibALL link;
    auto transport = std::make_unique<EthernetInterface>();
    if (!transport->Open(address, 7890) || link.AttachInterface(std::move(transport)) != 0) {
        state.SkipWithError("cannot attach to the simulator");
        return;
    }
    link.GetConfigLayout(); // learnt once per attach, not part of a getter's cost
    std::size_t exchanges = 0;
    for (auto _ : state) {
        Simulator().ClearRequests(address);
        Record record;
        benchmark::DoNotOptimize((link.*Getter)(&record));
        exchanges = Simulator().Requests(address).size();
    }
    state.counters["exchanges"] = static_cast<double>(exchanges);
}

void BM_GetMailConfigLayout0(benchmark::State& state) {
    RunGetter<MailConfig, &CQellib::GetMailConfig>(state, "127.0.63.1");
}
void BM_GetSystemConfigLayout0(benchmark::State& state) {
    RunGetter<SystemConfig, &CQellib::GetSystemConfig>(state, "127.0.63.1");
}
void BM_GetMailConfigLayout1(benchmark::State& state) {
    RunGetter<MailConfig, &CQellib::GetMailConfig>(state, "127.0.63.2");
}
void BM_GetSystemConfigLayout1(benchmark::State& state) {
    RunGetter<SystemConfig, &CQellib::GetSystemConfig>(state, "127.0.63.2");
}

BENCHMARK(BM_GetMailConfigLayout0)->Iterations(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GetSystemConfigLayout0)->Iterations(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GetMailConfigLayout1)->Iterations(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GetSystemConfigLayout1)->Iterations(2)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
