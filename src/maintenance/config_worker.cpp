/*
 * Carries out a batch configuration run and writes its HTML result page. ConfigWorker walks the
 * chosen agents, writes a table for each one that is not Down, and calls Apply, which runs each
 * configured step under the agent's lock. Each step adds a green or red paragraph to ConfigPage,
 * which also counts the red ones. RunConfiguration reads and checks the file first and only then
 * hands ConfigWorker to the progress runner; the two text helpers turn the outcome of a run into
 * the message shown to the user.
 */
#include "maintenance/config_worker.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <mutex>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "link/status.h"
#include "maintenance/html_page.h"
#include "monitor/agent_item.h"
#include "platform/clock.h"
#include "platform/str_format.h"
#include "platform/trace.h"
#include "settings/strings.h"

namespace raidmon::maintenance {
namespace {

// The result page: the pieces of the maintenance pages plus the coloured result paragraphs.
class ConfigPage : public CHtmlPage {
public:
    /// The start of a subsystem's table with its IP row; the table carries no head of its own.
    void TableStart(const std::string& name) {
        // The doubled %% is needed because Print formats its text, so the width comes out as
        // "60%".
        Print("<table border=\"1\" width=\"60%%\" id=\"table1\">\r\n\t\t        ");
        IpRow(name);
    }
    void Success(const char* step) {
        Print("<p><font face=\"Arial\" color=\"#008000\">%s OK</font></p>\r\n", step);
        // Flushed after every paragraph, so each step's result is written out as soon as that step
        // ends.
        Flush();
    }
    /// A failed step with the operation's status.  The max-ATA-mode paragraph has no line end.
    void Failure(const char* step, link::Status status, bool lineEnd) {
        // The status is shown in hexadecimal; for example a status of 26 appears as "Return Code =
        // 1A".
        Print("<p><font face=\"Arial\" color=\"#FF0000\">%s failed, Return Code = %X</font></p>%s",
              step, static_cast<unsigned>(status), lineEnd ? "\r\n" : "");
        Flush();
        // Counted so ConfigWorker can report failedSteps; Problem adds to the same count.
        ++m_Failures;
    }
    void Problem(const char* text) {
        Print("<p><font face=\"Arial\" color=\"#FF0000\">%s</font></p>\r\n", text);
        Flush();
        ++m_Failures;
    }
    [[nodiscard]] int Failures() const { return m_Failures; }

private:
    int m_Failures = 0;
};

// NotFound covers every OpenRegularFile failure, whatever its reason.
enum class LogoLoad { Loaded, NotFound, TooLarge, ShortRead };

// Reads the logo image.  Anything but a regular file (a directory, a device, a FIFO) counts as
// not found.
LogoLoad LoadLogo(const std::string& path, std::vector<std::uint8_t>* image) {
    std::string reason;
    const int fd = OpenRegularFile(path, &reason);
    if (fd < 0) {
        return LogoLoad::NotFound;
    }
    LogoLoad result = LogoLoad::Loaded;
    struct stat status {};
    // A failed fstat is reported as ShortRead, not as NotFound.
    if (::fstat(fd, &status) != 0) {
        result = LogoLoad::ShortRead;
    } else if (status.st_size > kConfigLogoMax) {
        result = LogoLoad::TooLarge;
    } else {
        const auto size = static_cast<std::size_t>(status.st_size);
        // One byte more than the image, so that an empty image still has a buffer to point at
        // (a null image would clear the logo instead).
        image->assign(size + 1, 0);
        std::size_t got = 0;
        // Stops early on end of file or on an error other than EINTR; the shortfall is then
        // reported as ShortRead, and the descriptor is closed on every path below.
        while (got < size) {
            const ssize_t part = ::read(fd, image->data() + got, size - got);
            if (part < 0 && errno == EINTR) {
                continue;
            }
            if (part <= 0) {
                break;
            }
            got += static_cast<std::size_t>(part);
        }
        if (got < size) {
            result = LogoLoad::ShortRead;
        }
    }
    ::close(fd);
    return result;
}

// Applies the record to one subsystem, one result paragraph per step.  A failed step does not
// stop the later ones; only a logo file problem ends the subsystem's steps.
void Apply(monitor::CAgentItem& agent, const ConfigRecord& record, ConfigPage& page) {
    const std::string name = agent.DisplayName();
    // The lock covers only the controller operation, so the trace and the page writes happen after
    // it is released; lineEnd matters only to Failure.
    const auto step = [&](const char* text, const auto& operation, bool lineEnd = true) {
        link::Status status = link::kStatusSuccess;
        {
            const std::scoped_lock lock(agent.m_Lock);
            status = operation();
        }
        platform::Trace("ConfigWorker==> Agent %s %s: status %d", name.c_str(), text, status);
        if (status == link::kStatusSuccess) {
            page.Success(text);
        } else {
            page.Failure(text, status, lineEnd);
        }
    };

    // The password check always runs, and its failure does not skip the later steps.
    step("Check password", [&] { return agent.CheckPassword(record.password.c_str()); });
    if (!record.vendor.empty()) {
        step("Set vendor", [&] { return agent.SetVendor(record.vendor.c_str()); });
    }
    if (!record.model.empty()) {
        step("Set model", [&] { return agent.SetModel(record.model.c_str()); });
    }
    if (record.hostMode != kConfigUnchanged) {
        step("Set host mode", [&] { return agent.SetHostMode(record.hostMode); });
    }
    if (record.rebuildPriority != kConfigUnchanged) {
        step("Set rebuild priority",
             [&] { return agent.SetRebuildPriority(record.rebuildPriority); });
    }
    if (record.maxAtaMode != kConfigUnchanged) {
        // Passing false makes a failed max-ATA-mode paragraph end without "\r\n".
        step(
            "Set max ATA mode", [&] { return agent.SetMaxAtaMode(record.maxAtaMode); }, false);
    }
    // The event log is cleared on every run; no setting skips it.
    step("Clear event", [&] { return agent.ClearEvents(); });
    if (!record.newPassword.empty()) {
        step("Set new password", [&] { return agent.SetPassword(record.newPassword.c_str()); });
    }

    std::vector<std::uint8_t> image;
    // A logo file problem writes one red paragraph and returns, so neither Set Logo nor Set
    // DHCP/IP runs for this subsystem.
    if (!record.logoPath.empty()) {
        switch (LoadLogo(record.logoPath, &image)) {
        case LogoLoad::NotFound:
            page.Problem("Can not find the logo image file!!");
            return;
        case LogoLoad::TooLarge:
            page.Problem("Logo image file should <= 7998 bytes");
            return;
        case LogoLoad::ShortRead:
            page.Problem("Failed to read logo image file");
            return;
        case LogoLoad::Loaded:
            break;
        }
    }
    // With an empty logo path the image stays empty and the logo is cleared with a null pointer; a
    // loaded image is sent without its extra byte, so a 0-byte file still sends a non-null pointer
    // with length 0.
    step("Set Logo", [&] {
        return image.empty()
                   ? agent.SetLogo(nullptr, 0)
                   : agent.SetLogo(image.data(), static_cast<std::int32_t>(image.size() - 1));
    });

    if (!record.ipAddress.empty()) {
        step("Set DHCP/IP", [&] { return agent.SetDhcpIp(record.dhcp, record.ipAddress.c_str()); });
    }
}

} // namespace

// Returns false before any page is created when no agent was chosen, so an earlier page is left as
// it was.
bool ConfigWorker(progress::IProgress& progress, ConfigJob& job) {
    const int count = static_cast<int>(job.agents.size());
    if (count == 0) {
        return false;
    }
    ConfigPage page;
    if (!page.Open(job.pagePath)) {
        job.pageError = "cannot create " + page.ErrorText();
        platform::Trace("ConfigWorker==> %s", job.pageError.c_str());
        return false;
    }
    page.PageHead();
    // The range counts every chosen agent, Down ones included, while Step is called only for
    // agents that are worked on, with their index i.
    progress.SetRange(0, count);

    // A cancel stops further agents, yet the page is still ended and closed below; an agent
    // already started finishes all of its steps.
    for (int i = 0; i < count && !progress.IsCancelled(); ++i) {
        monitor::CAgentItem& agent = *job.agents[static_cast<std::size_t>(i)];
        if (agent.State() != monitor::AgentState::Down) {
            const std::string address = agent.AddressText();
            // Example: the second of five agents, with controller index 0 of a multi-controller
            // subsystem, shows "(2/5)Configuring...<address>:Controller01".
            const std::string text =
                agent.m_bMultiController != 0
                    ? platform::StrFormat("(%d/%d)Configuring...%s:Controller%02d", i + 1, count,
                                          address.c_str(), agent.m_ControllerIndex + 1)
                    : platform::StrFormat("(%d/%d)Configuring...%s", i + 1, count, address.c_str());
            page.TableStart(agent.DisplayName());
            page.SerialNumberRow(agent.SerialNumber());
            // job.clock lets a caller fix the date rows; without it the current local time is
            // used.
            page.DateRow(job.clock ? job.clock() : LocalNow());
            page.TableEnd();
            progress.Step(text, i);
            Apply(agent, job.record, page);
        }
        // The pause also follows Down agents and the last agent.
        if (job.pause) {
            job.pause(kConfigPauseMs);
        } else {
            platform::SleepMs(kConfigPauseMs);
        }
    }

    page.PageEnd();
    // Recorded before Close, so the count is kept even when closing the page fails.
    job.failedSteps = page.Failures();
    if (!page.Close()) {
        job.pageError = "cannot write " + page.ErrorText();
        platform::Trace("ConfigWorker==> %s", job.pageError.c_str());
        return false;
    }
    return true;
}

int RunConfiguration(const std::string& configPath, const std::string& defaultPassword,
                     ConfigJob& job, const ConfigRunner& run, std::string* error) {
    // On failure job.record is left unchanged and the progress display is never shown.
    if (!ReadConfigFile(configPath, defaultPassword, &job.record, error)) {
        platform::Trace("ConfigWorker==> %s", error->c_str());
        return kConfigNotStarted;
    }
    // The worker captures job by reference, so job must stay alive until run returns.
    return run([&job](progress::IProgress& progress) { return ConfigWorker(progress, job); });
}

std::string FailedStepsText(const ConfigJob& job) {
    return settings::FormatString(settings::kTextStepsFailed,
                                  {std::to_string(job.failedSteps), job.pagePath});
}

std::string ConfigResultText(int result) {
    if (result == progress::kProgressDone) {
        return settings::LoadString(settings::kMessageOperationDone);
    }
    // Every other result below 65536, negative ones included, gets the cancel message; larger
    // results get no message.
    return result < 65536 ? settings::LoadString(settings::kMessageOperationCancelled)
                          : std::string();
}

} // namespace raidmon::maintenance
