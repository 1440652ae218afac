/*
 * Test helpers that bring up a simulated subsystem and run reports into temporary files.
 * SimSubsystem::Start reads a scenario, can move it to another address, starts the simulator and
 * attaches a loopback transport, which the link then owns. WriteReport runs the worker into a file
 * and reads it back. WithoutDateLine drops the one line that differs between runs.
 */
#include "report/sim_subsystem.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "report/report_worker.h"
#include "settings/temp_dir.h"

namespace raidmon::report::testing {

std::string GoldenPath(const std::string& name) {
    return raidmon::testing::SourcePath("tests/report/golden/" + name);
}

std::string ReadFile(const std::string& path) {
    // Binary mode keeps the \r\n line ends as they are, which the golden comparisons depend on.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

bool SimSubsystem::Start(const std::string& scenario, std::string* error,
                         const std::string& atAddress) {
    // With exceptions off, parse returns a discarded value on bad JSON instead of throwing. A
    // missing file reads as empty text and fails the same way.
    nlohmann::json text = nlohmann::json::parse(ReadFile(GoldenPath(scenario)), nullptr, false);
    if (text.is_discarded()) {
        *error = "cannot read " + scenario;
        return false;
    }
    if (!atAddress.empty()) {
        // Only the first subsystem of the scenario is moved.
        text["subsystems"][0]["address"] = atAddress;
    }
    // at() throws if the scenario has no subsystems or no address.
    address = text.at("subsystems").at(0).at("address").get<std::string>();
    // Load takes the edited JSON as text, and both calls write their reason into *error.
    if (!sim.Load(text.dump(), *error) || !sim.Start(*error)) {
        return false;
    }
    auto owned = std::make_unique<LoopbackTransport>();
    // A short timeout keeps a test from waiting long when the simulator does not answer.
    owned->timeoutSeconds = 2;
    if (!owned->Open(address, 7890)) {
        *error = "cannot open the loopback transport";
        return false;
    }
    // The raw pointer is taken before the move; from here the link owns the transport, and
    // transport stays set even if attaching fails.
    transport = owned.get();
    const link::Status status = link.AttachInterface(std::move(owned));
    if (status != link::kStatusSuccess) {
        *error = "attach failed with status " + std::to_string(status);
        return false;
    }
    return true;
}

void SimSubsystem::CorruptAnswers(int count) {
    // Inject returns an empty text on success. Any reason aborts the run, since CorruptAnswers has
    // no way to report it.
    const std::string why = sim.Inject(address, {{"cmd", "badChecksum"}, {"count", count}});
    if (!why.empty()) {
        std::abort();
    }
}

TempDir::TempDir() {
    // mkdtemp replaces the XXXXXX in the buffer itself, so the pattern becomes the path.
    std::string pattern = (std::filesystem::temp_directory_path() / "report-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        std::abort();
    }
    m_Path = pattern;
}

TempDir::~TempDir() {
    // Errors during removal are ignored, so the destructor never throws.
    std::error_code ignored;
    std::filesystem::remove_all(m_Path, ignored);
}

std::string WriteReport(SimSubsystem& subsystem, const ReportSource& source,
                        const std::string& path, progress::IProgress* progress) {
    ReportJob job;
    job.link = &subsystem.link;
    job.lock = &subsystem.lock;
    job.source = source;
    job.path = path;
    if (!job.file.Open(path)) {
        return {};
    }
    progress::NullProgress none;
    // A null progress falls back to a local sink that ignores every call.
    ReportWorker(progress != nullptr ? *progress : none, job);
    return ReadFile(path);
}

std::string WithoutDateLine(const std::string& text) {
    // The search includes the newline before the key, so a DateTime: on the very first line is not
    // matched.
    const std::size_t start = text.find("\nDateTime: ");
    if (start == std::string::npos) {
        return text;
    }
    const std::size_t end = text.find('\n', start + 1);
    // Example: "a\r\nDateTime: x\r\nb" keeps "a\r\n" and then continues at "b". The previous
    // line's \r stays, and the whole date line goes with its own line end.
    return text.substr(0, start + 1) + (end == std::string::npos ? "" : text.substr(end + 1));
}

} // namespace raidmon::report::testing
