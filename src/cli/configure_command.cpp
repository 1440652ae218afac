/*
 * Runs raidmonctl configure. It parses the subsystem addresses and reads the settings file once
 * into a configuration record. With --dry-run it prints the steps each subsystem would receive.
 * Otherwise it first attaches to every subsystem, then hands all of them to
 * maintenance::ConfigWorker inside a progress dialog drawn on the terminal. The preferences are
 * opened only to supply the default subsystem password. On completion the absolute path of the
 * result page goes to stdout, and the exit status tells whether any step failed.
 */
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "link/status.h"
#include "maintenance/config_worker.h"
#include "monitor/agent_item.h"
#include "platform/str_format.h"
#include "platform/udp_socket.h"
#include "progress/terminal_progress_view.h"
#include "progress/up_dialog.h"
#include "settings/preferences.h"
#include "settings/strings.h"

namespace raidmon::cli {
namespace {

// The subsystems to configure; false with a reason.
bool ParseTargets(const std::vector<std::string>& addresses,
                  std::vector<ControllerAddress>* targets, std::string* error) {
    // Stops at the first address that does not parse and leaves the text ParseControllerAddress
    // wrote in error. The caller then gives up, so a partly filled targets vector is never used.
    for (const std::string& address : addresses) {
        ControllerAddress target;
        if (!ParseControllerAddress(address, &target, error)) {
            return false;
        }
        targets->push_back(target);
    }
    return true;
}

} // namespace

int RunConfigure(const GlobalOptions& global, const ConfigureOptions& options) {
    if (options.configPath.empty()) {
        return UsageError("configure needs --config FILE");
    }
    if (options.addresses.empty()) {
        return UsageError("configure needs at least one subsystem ADDR[:PORT]");
    }
    std::vector<ControllerAddress> targets;
    std::string error;
    if (!ParseTargets(options.addresses, &targets, &error)) {
        return UsageError(error);
    }
    settings::CPreferences preferences(global.iniPath);
    // The configure command only reads the ini file. Turning off saving on destruction keeps the
    // preferences object from writing anything back when it goes out of scope.
    preferences.SetSaveOnDestroy(false);
    const std::string defaultPassword = preferences.Get().DefaultSubsystemPassword;

    // An unreadable file stops the command before any subsystem is even contacted.
    maintenance::ConfigJob job;
    // The file is read before any network traffic, so a malformed file is refused even for
    // --dry-run.
    if (!maintenance::ReadConfigFile(options.configPath, defaultPassword, &job.record, &error)) {
        return Fail(error);
    }
    if (options.dryRun) {
        // Nothing is sent: what each subsystem would get, step by step.
        for (const ControllerAddress& target : targets) {
            std::printf("%s:%u:\n", target.address.c_str(), static_cast<unsigned>(target.port));
            for (const std::string& step : maintenance::DescribeConfiguration(job.record)) {
                std::printf("  %s\n", step.c_str());
            }
        }
        return kExitSuccess;
    }
    // The warning goes to stderr, so stdout carries nothing but the result page path.
    std::fprintf(stderr, "raidmonctl: %s\n", maintenance::ConfigWarning(job.record).c_str());

    // Every subsystem must answer before the first one is changed.
    std::vector<std::unique_ptr<monitor::CAgentItem>> agents;
    // The target is taken by value because ResolveControllerPort rewrites the port of an
    // ADDR:ControllerNN address; the parsed list itself stays as given.
    for (ControllerAddress target : targets) {
        if (!ResolveControllerPort(&target, global.timeoutSeconds, &error)) {
            return Fail(error);
        }
        auto agent = std::make_unique<monitor::CAgentItem>(preferences, EndpointOf(target));
        if (!AttachController(*agent, target, global.timeoutSeconds, &error)) {
            return Fail(error);
        }
        // Attaching can succeed and still leave the attach incomplete. Such a subsystem is refused
        // as well, so no change starts while any listed subsystem is not fully reachable.
        if (agent->IsAttachIncomplete()) {
            return Fail(platform::StrFormat("cannot attach to %s:%u: the subsystem did not answer",
                                            target.address.c_str(),
                                            static_cast<unsigned>(target.port)));
        }
        // job.agents holds raw pointers only. Ownership stays in agents, which lives until this
        // function returns, after the dialog and its worker have finished.
        job.agents.push_back(agent.get());
        agents.push_back(std::move(agent));
    }

    progress::TerminalProgressView view;
    progress::CUPDialog dialog(
        view,
        [&job](progress::IProgress& progress) { return maintenance::ConfigWorker(progress, job); },
        settings::LoadString(settings::kTextPleaseWait), false);
    // Show runs the worker and returns a progress code. Any other code than kProgressDone is a
    // failure, and a page error recorded by the job takes priority over the generic text for that
    // code.
    if (const int result = dialog.Show(); result != progress::kProgressDone) {
        return Fail(job.pageError.empty() ? maintenance::ConfigResultText(result) : job.pageError);
    }
    // Made absolute so the printed path works from any directory.
    const std::string page = std::filesystem::absolute(job.pagePath).string();
    std::printf("%s\n", page.c_str());
    // Failed steps still produce a page, so its path has already been printed and the failure
    // message points to it.
    if (job.failedSteps > 0) {
        return Fail(platform::StrFormat("%d configuration step(s) failed; see %s", job.failedSteps,
                                        page.c_str()));
    }
    return kExitSuccess;
}

} // namespace raidmon::cli
