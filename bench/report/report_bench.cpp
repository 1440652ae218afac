// Wall time and exchanges of a full subsystem report against each golden scenario of the
// report tests, over the real transport (with its pause after every request) and the section
// that costs most.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

#include "link/ethernet_interface.h"
#include "link/qellib.h"
#include "report/report_sections.h"
#include "report/report_worker.h"
#include "sim/simulator.h"

namespace {

using namespace raidmon;

// Golden scenarios are read relative to RAIDMON_SOURCE_DIR, or relative to the working directory
// when that variable is unset.
std::string SourceDir() {
    const char* root = std::getenv("RAIDMON_SOURCE_DIR");
    return root != nullptr ? root : ".";
}

struct Scenario {
    const char* file;
    const char* address;
    bool failMidway; // corrupt every answer once the first device read went out
};

// Each scenario has its own address, so every simulator and transport pair talks only to its own
// subsystem.
constexpr Scenario kScenarios[] = {
    {"family1.json", "127.0.9.1", false}, {"family2.json", "127.0.9.2", false},
    {"family3.json", "127.0.9.3", false}, {"legacy.json", "127.0.9.4", false},
    {"failing.json", "127.0.9.5", true},
};

// The simulator and address of the scenario that fails midway; the observer is a plain function.
raidsim::Simulator* g_FailingSim = nullptr;
const char* g_FailingAddress = nullptr;

// Fires on the first request whose byte 5 is 0x22 and then clears g_FailingSim, so the injection
// happens once per arming. BM_FullReport re-arms it at the start of each iteration.
void FailAfterFirstDeviceRead(link::_XFER_DESC* xfer) {
    if (g_FailingSim != nullptr && xfer->requestLength > 5 && xfer->request[5] == 0x22) {
        static_cast<void>(
            g_FailingSim->Inject(g_FailingAddress, {{"cmd", "badChecksum"}, {"count", -1}}));
        g_FailingSim = nullptr;
    }
}

// Times the whole report, then each section on its own to find the costliest.
void BM_FullReport(benchmark::State& state, Scenario scenario) {
    raidsim::Simulator sim;
    std::string error;
    if (!sim.LoadFile(SourceDir() + "/tests/report/golden/" + scenario.file, error) ||
        !sim.Start(error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    auto transport = std::make_unique<link::EthernetInterface>();
    // Allows two seconds per answer before an exchange gives up.
    transport->timeoutSeconds = 2;
    if (!transport->Open(scenario.address, 7890)) {
        state.SkipWithError("no answer to the probe");
        return;
    }
    link::CQellibALL controller;
    if (controller.AttachInterface(std::move(transport)) != link::kStatusSuccess) {
        state.SkipWithError("attach failed");
        return;
    }
    std::recursive_mutex mutex;
    report::MutexReportLock<std::recursive_mutex> lock(mutex);
    // The full run and every section write to the same temporary file, which is removed when the
    // benchmark ends.
    const std::string path = (std::filesystem::temp_directory_path() / "report_bench.log").string();
    progress::NullProgress progress;
    std::size_t exchanges = 0;
    for (auto _ : state) {
        // Clearing the request log first makes exchanges count only this iteration's report.
        sim.ClearRequests(scenario.address);
        if (scenario.failMidway) {
            g_FailingSim = &sim;
            g_FailingAddress = scenario.address;
            controller.SetObserver(&FailAfterFirstDeviceRead);
        }
        report::ReportJob job;
        job.link = &controller;
        job.lock = &lock;
        job.source.ipAddress = scenario.address;
        job.path = path;
        if (!job.file.Open(path)) {
            state.SkipWithError("cannot open the report file");
            return;
        }
        // Runs the report while the observer may inject failures partway through. For the failing
        // scenario the exchange count still covers every request sent.
        report::ReportWorker(progress, job);
        exchanges = sim.Requests(scenario.address).size();
    }
    state.counters["exchanges"] = static_cast<double>(exchanges);
    // The failing scenario returns before the section pass, so it reports only the whole run's
    // wall time and exchanges.
    if (scenario.failMidway) {
        state.SetLabel("fails from the first device read on");
        std::filesystem::remove(path);
        return;
    }

    // Each section alone, outside the timed loop.
    struct Named {
        const char* name;
        void (*write)(progress::IProgress&, report::ReportJob&);
    };
    const Named sections[] = {
        {"raidsets", &report::WriteRaidSetSection},
        {"volumesets", &report::WriteVolumeSetSection},
        {"drives", &report::WriteDriveSection},
        {"sysconfig", &report::WriteSystemConfigSection},
        {"fibre", &report::WriteFibreSection},
        {"hddpower", &report::WriteHddPowerSection},
        {"mail", &report::WriteMailAlertSection},
        {"ntp", &report::WriteNtpSection},
        {"snmp", &report::WriteSnmpSection},
        {"ethernet", &report::WriteEthernetSection},
        {"hwmon-enclosure", &report::WriteEnclosureHwMonitorSection},
        {"hwmon-classic", &report::WriteClassicHwMonitorSection},
    };
    std::string costliest;
    double costliestSeconds = 0;
    std::size_t costliestExchanges = 0;
    // Each section gets a fresh job on the same file. If the file cannot be opened the pass stops,
    // and the label may name no section.
    for (const Named& section : sections) {
        report::ReportJob job;
        job.link = &controller;
        job.lock = &lock;
        job.source.ipAddress = scenario.address;
        if (!job.file.Open(path)) {
            break;
        }
        // Clearing before each section makes its request count cover only that section.
        sim.ClearRequests(scenario.address);
        const auto start = std::chrono::steady_clock::now();
        section.write(progress, job);
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // The comparison is strict, so the first of equally slow sections wins. Its exchange count
        // is read only when it takes the lead.
        if (seconds > costliestSeconds) {
            costliestSeconds = seconds;
            costliest = section.name;
            costliestExchanges = sim.Requests(scenario.address).size();
        }
    }
    state.SetLabel(costliest + " costs most: " + std::to_string(costliestExchanges) +
                   " exchanges, " + std::to_string(costliestSeconds) + " s");
    std::filesystem::remove(path);
}

} // namespace

int main(int argc, char** argv) {
    // Registers one benchmark per scenario, named after its file, before Initialize parses the
    // command line, so name filters can select single scenarios.
    for (const Scenario& scenario : kScenarios) {
        benchmark::RegisterBenchmark(("BM_FullReport/" + std::string(scenario.file)).c_str(),
                                     BM_FullReport, scenario)
            ->Iterations(1)
            ->Unit(benchmark::kSecond)
            ->UseRealTime();
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
