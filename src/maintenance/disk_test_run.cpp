/*
 * Runs one subsystem's disk check and writes its result page. Run reads the system information,
 * writes the header table and the free drives' blocks, then runs the enabled tests in a fixed
 * order (off-line collection, self-test, read/write), and last creates a raid set over the free
 * drives plus the volume sets. Each step returns Passed, Failed or Stopped, and a step runs only
 * while every earlier one passed. The free-drive mask and count built by WriteDriveInformation
 * steer every later step, so it must run first. Per-drive failures that do not end the chain add
 * to m_FailedChecks, which Run turns into a failed outcome.
 */
#include "maintenance/disk_test_run.h"

#include <mutex>
#include <vector>

#include "platform/bytes.h"
#include "link/query_records.h"
#include "maintenance/smart_data.h"
#include "monitor/agent_item.h"
#include "platform/str_format.h"
#include "settings/strings.h"

namespace raidmon::maintenance {

namespace {

// S.M.A.R.T. sub-commands of the disk check.
constexpr std::int32_t kSmartReadData = 0;
constexpr std::int32_t kSmartReadThresholds = 1;
constexpr std::int32_t kSmartExecuteOffline = 4;
constexpr std::int32_t kSmartEnable = 8;
constexpr std::int32_t kSmartStartReadWrite = 16;
constexpr std::int32_t kSmartReadWriteProgress = 18;

// Routines of the execute-off-line sub-command.
constexpr std::int32_t kOfflineCollection = 0;

// Device states that make a device without a raid set free for testing.
constexpr std::uint16_t kFreeStates =
    link::kDeviceMemberA | link::kDeviceFree | link::kDeviceMemberB;
// The free-device mask has one bit per port.
constexpr int kMaskPorts = 32;

// Converts 512-byte sectors to decimal gigabytes: 1953525168 sectors are 1000204886016 bytes,
// shown as 1000.2G.
double SectorsToDecimalGb(std::uint64_t sectors) {
    return static_cast<double>(sectors) * 512.0 / 1000000000.0;
}

} // namespace

DiskTestRun::DiskTestRun(monitor::CAgentItem& agent, int position, const TestSettings& settings,
                         std::unique_ptr<CHtmlPage> page, ITestListView& view, ITestClock& clock,
                         std::stop_token stop)
    : m_Agent(agent), m_Position(position), m_Settings(settings), m_Page(std::move(page)),
      m_View(view), m_Clock(clock), m_Stop(std::move(stop)) {}

// Holds the agent's lock for this one call only, so view updates and sleeps between calls run
// unlocked and other users of the agent can interleave with a long test.
template <typename Operation> link::Status DiskTestRun::Locked(Operation operation) {
    std::scoped_lock lock(m_Agent.m_Lock);
    return operation();
}

link::Status DiskTestRun::ReadSysInfo(link::_SYS_INFO* info) {
    return Locked([&] { return m_Agent.GetSysInfo(info); });
}

link::Status DiskTestRun::ReadDataPage(int device, void* page) {
    return Locked([&] { return m_Agent.SmartCommand(kSmartReadData, device, 0, page); });
}

void DiskTestRun::Message(const std::string& text) {
    m_Page->Paragraph(text);
    m_LastMessage = text;
}

void DiskTestRun::Show(TestColumn column, const std::string& text) {
    m_View.SetItemText(m_Position, column, text);
}

WorkerOutcome DiskTestRun::Run() {
    WorkerOutcome outcome;
    // Taken once at the start, so the page's date row shows when the run began.
    const std::tm now = m_Clock.LocalTime();
    link::_SYS_INFO info{};
    // Without system information nothing but the page end is written; the outcome kind says why.
    if (ReadSysInfo(&info) != link::kStatusSuccess) {
        outcome.kind = WorkerOutcome::Kind::NoSystemInfo;
    } else {
        m_Page->SubsystemPageHead();
        m_Page->IpRow(m_Agent.AddressText());
        m_Page->SerialNumberRow(platform::ReadFixedText(info.serialNumber));
        m_Page->VendorModelRow(platform::ReadFixedText(info.vendorModel));
        m_Page->DateRow(now);
        m_Page->TableEnd();
        WriteDriveInformation(info);
        Show(TestColumn::Ip, m_Agent.DisplayName());
        Show(TestColumn::TestType, settings::LoadString(settings::kTextWaitingRow));
        Show(TestColumn::Progress, settings::LoadString(settings::kTextWaitingRow));
        // m_FreeMask was filled by WriteDriveInformation just above, so this column lists only the
        // free ports.
        Show(TestColumn::Channels, ChannelText(info.devicePortCount, m_FreeMask));

        // Each step runs only if every earlier one passed; the raid and volume set creation comes
        // last and runs even when no test is enabled.
        Step step = Step::Passed;
        if (m_Settings.offline) {
            step = OfflineDataCollection();
        }
        if (step == Step::Passed && m_Settings.selfTest) {
            step = SelfTest();
        }
        if (step == Step::Passed && m_Settings.readWritePercent != 0) {
            step = ReadWriteTest();
        }
        if (step == Step::Passed) {
            step = CreateRaidAndVolumeSets();
        }
        // A stopped chain leaves the columns as they were and gives no reason; a failed step gives
        // the last message as the reason.
        if (step == Step::Stopped) {
            outcome.kind = WorkerOutcome::Kind::Stopped;
        } else {
            Show(TestColumn::TestType, settings::LoadString(settings::kTextDone));
            Show(TestColumn::Progress, settings::LoadString(settings::kTextDone));
            if (step == Step::Failed) {
                outcome.kind = WorkerOutcome::Kind::Failed;
                outcome.reason = m_LastMessage;
            } else if (m_FailedChecks > 0) {
                outcome.kind = WorkerOutcome::Kind::Failed;
                outcome.reason = platform::StrFormat(
                    "%d check%s failed (a drive's test or thresholds, or a volume set); "
                    "the page says which",
                    m_FailedChecks, m_FailedChecks == 1 ? "" : "s");
            }
        }
    }
    // Reported even for a stopped run, so the caller sees how many checks failed before the stop.
    outcome.failedChecks = m_FailedChecks;
    m_Page->PageEnd();
    if (!m_Page->Close()) {
        // The page could not be written: that is this subsystem's failure whatever the tests said.
        outcome.kind = WorkerOutcome::Kind::Failed;
        outcome.reason = "cannot write " + m_Page->ErrorText();
    }
    return outcome;
}

void DiskTestRun::WriteDriveInformation(const link::_SYS_INFO& info) {
    // Capped at 32 because the free mask has one bit per port; shifting 1U by 32 or more would be
    // undefined.
    const int ports = std::min<int>(info.devicePortCount, kMaskPorts);
    for (int port = 0; port < ports; ++port) {
        link::_DEVICE_INFO device{};
        const link::Status status =
            Locked([&] { return m_Agent.GetDeviceInfo(static_cast<std::uint8_t>(port), &device); });
        const std::uint64_t capacity = platform::ToU64(device.capacity);
        // A drive counts as free only when it answered, has a capacity, belongs to no raid set
        // (raid set number 255) and has one of the free states; any other drive gets neither a
        // block nor a mask bit.
        if (status != link::kStatusSuccess || capacity == 0 || device.raidSetNumber != 255 ||
            (platform::ToU16(device.state) & kFreeStates) == 0) {
            continue;
        }
        m_Page->Paragraph(CHtmlPage::DriveBlock(
            port + 1, platform::ReadFixedText(device.model), platform::ReadFixedText(device.serial),
            platform::ReadFixedText(device.firmware), SectorsToDecimalGb(capacity)));
        // Bit n stands for port n, while the page and messages show port n + 1.
        m_FreeMask |= 1U << port;
        ++m_FreeCount;
    }
}

DiskTestRun::Step DiskTestRun::BeginTest(unsigned testType, const char* title) {
    Show(TestColumn::TestType, settings::LoadString(testType));
    link::_SYS_INFO info{};
    // The system information is read again only as a check that the controller still answers
    // before a test starts.
    if (ReadSysInfo(&info) != link::kStatusSuccess) {
        Message("Failed to get system information");
        return Step::Failed;
    }
    // With no free drive there is nothing to test, so the chain fails here.
    if (m_FreeCount == 0) {
        Message("There are no any free devices in the subsystem!!");
        return Step::Failed;
    }
    m_Page->Paragraph(CHtmlPage::HeadingText(title));
    return Step::Passed;
}

bool DiskTestRun::Wait(long seconds) {
    // Shows the share waited before each one-second sleep; a false return from Sleep, as on a
    // stop, ends the wait at once.
    for (long elapsed = 0; elapsed < seconds; ++elapsed) {
        Show(TestColumn::Progress, WaitProgressText(elapsed, seconds));
        if (!m_Clock.Sleep(std::chrono::seconds(1), m_Stop)) {
            return false;
        }
    }
    // Checked again so a stop arriving after the last sleep, or a zero wait, still ends the step.
    return !StopRequested();
}

bool DiskTestRun::StartRoutine(std::int32_t routine, const char* failure,
                               const std::function<long(const SmartDataFields&)>& waitOf,
                               long* longest) {
    // A failing drive does not end the loop: the remaining drives are still started, and only the
    // return value reports the failure.
    bool failed = false;
    *longest = 0;
    for (int d = 0; d < kMaskPorts; ++d) {
        if (!IsFree(d)) {
            continue;
        }
        // S.M.A.R.T. is switched on first; the routine is sent only when that succeeded, and the
        // lock is released between the two commands.
        link::Status status =
            Locked([&] { return m_Agent.SmartCommand(kSmartEnable, d, 0, nullptr); });
        if (status == link::kStatusSuccess) {
            status = Locked(
                [&] { return m_Agent.SmartCommand(kSmartExecuteOffline, d, routine, nullptr); });
        }
        if (status != link::kStatusSuccess) {
            Message(platform::StrFormat("Drive[%d] failed to execute %s, error code = %s", d + 1,
                                        failure, ErrorCodeText(status).c_str()));
            failed = true;
            continue;
        }
        Message(platform::StrFormat("Drive[%d] SMART Enabled", d + 1));
        SmartPage data{};
        // A drive whose data page cannot be read adds nothing to *longest; if no page is read at
        // all, *longest stays 0.
        if (ReadDataPage(d, data.data()) == link::kStatusSuccess) {
            *longest = std::max(*longest, waitOf(ReadSmartDataFields(data)));
        }
    }
    return !failed;
}

bool DiskTestRun::PollUntilDone(
    const std::function<bool(int device, const SmartDataFields&)>& look) {
    // Bit d is set once look reports drive d done, so look handles each drive's finished state
    // once; the loop ends when done equals the free mask.
    std::uint32_t done = 0;
    while (done != m_FreeMask) {
        if (StopRequested()) {
            return false;
        }
        for (int d = 0; d < kMaskPorts; ++d) {
            if (!IsFree(d) || (done >> d & 1U) != 0) {
                continue;
            }
            SmartPage data{};
            if (ReadDataPage(d, data.data()) != link::kStatusSuccess) {
                continue; // read again in the next pass
            }
            if (look(d, ReadSmartDataFields(data))) {
                done |= 1U << d;
            }
        }
    }
    return true;
}

DiskTestRun::Step DiskTestRun::OfflineDataCollection() {
    const Step step = BeginTest(settings::kTextOfflineCollectionTest, kOfflineTitle);
    if (step != Step::Passed) {
        return step;
    }
    long longest = 0;
    if (!StartRoutine(
            kOfflineCollection, "S.M.A.R.T test",
            [](const SmartDataFields& fields) { return long{fields.offlineSeconds}; }, &longest)) {
        return Step::Failed;
    }
    // Waits the longest collection time the drives report, in seconds, plus 60: 600 reported
    // seconds give a 660-second wait before polling starts.
    if (!Wait(longest + 60)) {
        return Step::Stopped;
    }
    const bool finished = PollUntilDone([this](int d, const SmartDataFields& fields) {
        const OfflinePoll poll = OfflineStatusMessage(d + 1, fields.offlineStatus);
        if (poll.done) {
            Message(poll.message);
            // Each drive adds at most one failed check: either its routine failed, or it passed
            // but some attribute exceeds its threshold.
            if (!poll.passed) {
                ++m_FailedChecks;
            } else if (AttributeCheck(d)) {
                ++m_FailedChecks;
            } else {
                Message("&nbsp;&nbsp;&nbsp;No SMART thresholds exceeded.");
            }
        }
        return poll.done;
    });
    return finished ? Step::Passed : Step::Stopped;
}

// True only when both pages were read and at least one threshold is exceeded; a failed read of
// either page counts as no exceedance, so the drive is not counted as failed.
bool DiskTestRun::AttributeCheck(int device) {
    SmartPage data{};
    SmartPage thresholds{};
    if (ReadDataPage(device, data.data()) != link::kStatusSuccess ||
        Locked([&] {
            return m_Agent.SmartCommand(kSmartReadThresholds, device, 0, thresholds.data());
        }) != link::kStatusSuccess) {
        return false;
    }
    const std::vector<std::string> lines = ThresholdsExceeded(data, thresholds);
    for (const std::string& line : lines) {
        Message(line);
    }
    return !lines.empty();
}

DiskTestRun::Step DiskTestRun::SelfTest() {
    // Any setting other than kExtendedSelfTest runs the short self-test, and the chosen constant
    // is also the routine number sent to the drives.
    const bool extended = m_Settings.selfTestKind == kExtendedSelfTest;
    const char* title = extended ? kExtendedSelfTestTitle : kShortSelfTestTitle;
    const Step step =
        BeginTest(extended ? settings::kTextExtendedSelfTest : settings::kTextShortSelfTest, title);
    if (step != Step::Passed) {
        return step;
    }
    long longest = 0;
    if (!StartRoutine(
            extended ? kExtendedSelfTest : kShortSelfTest, "S.M.A.R.T self-test",
            [extended](const SmartDataFields& fields) {
                return long{extended ? fields.extendedPollMinutes : fields.shortPollMinutes};
            },
            &longest)) {
        return Step::Failed;
    }
    // The poll times are minutes; the wait is the longest plus 5 minutes, in seconds: 2 minutes
    // give (2 + 5) * 60 = 420 seconds.
    if (!Wait((longest + 5) * 60)) {
        return Step::Stopped;
    }
    const bool finished = PollUntilDone([this, title](int d, const SmartDataFields& fields) {
        const SelfTestPoll poll =
            SelfTestStatusMessages(d + 1, fields.selfTestStatus, title, fields.checkpoint);
        // Every line the poll yields is written, whether or not the drive is done yet.
        for (const std::string& message : poll.messages) {
            Message(message);
        }
        if (poll.done && !poll.passed) {
            ++m_FailedChecks;
        }
        return poll.done;
    });
    return finished ? Step::Passed : Step::Stopped;
}

DiskTestRun::Step DiskTestRun::ReadWriteTest() {
    Step step = BeginTest(settings::kTextReadWriteTest, kReadWriteTitle);
    if (step != Step::Passed) {
        return step;
    }
    // The largest free drive is the one whose progress is shown; on equal capacities the lowest
    // port keeps the place, since only a strictly larger capacity replaces it.
    int largest = -1;
    std::uint64_t largestCapacity = 0;
    for (int d = 0; d < kMaskPorts; ++d) {
        if (!IsFree(d)) {
            continue;
        }
        link::_DEVICE_INFO device{};
        // Information is read and the test started drive by drive in one pass; the first failure
        // ends the step without starting the remaining drives.
        if (Locked([&] { return m_Agent.GetDeviceInfo(static_cast<std::uint8_t>(d), &device); }) !=
            link::kStatusSuccess) {
            // Nothing goes to the page; the outcome still says why the chain ended.
            m_LastMessage = platform::StrFormat("cannot read the information of drive %d", d + 1);
            return Step::Failed;
        }
        const std::uint64_t capacity = platform::ToU64(device.capacity);
        if (largest < 0 || capacity > largestCapacity) {
            largest = d;
            largestCapacity = capacity;
        }
        const link::Status status = Locked([&] {
            return m_Agent.SmartCommand(kSmartStartReadWrite, d, m_Settings.readWritePercent,
                                        nullptr);
        });
        if (status != link::kStatusSuccess) {
            Message(platform::StrFormat("Drive[%d] failed to read/write test, error code = %s",
                                        d + 1, ErrorCodeText(status).c_str()));
            return Step::Failed;
        }
    }
    // Derived from the largest free drive's capacity for the progress text: 1953525168 sectors
    // give 7630957.
    const std::uint64_t scale = largestCapacity / 256;
    std::uint32_t finished = 0;
    // Unlike PollUntilDone, each pass ends with a one-second sleep until every free drive has
    // finished; a drive whose progress cannot be read is asked again in the next pass.
    while (finished != m_FreeMask) {
        if (StopRequested()) {
            return Step::Stopped;
        }
        for (int d = 0; d < kMaskPorts; ++d) {
            if (!IsFree(d) || (finished >> d & 1U) != 0) {
                continue;
            }
            link::SmartTestResult record{};
            if (Locked([&] {
                    return m_Agent.SmartCommand(kSmartReadWriteProgress, d, 0, &record);
                }) != link::kStatusSuccess) {
                continue;
            }
            const ReadWriteProgress progress = ReadReadWriteProgress(record);
            if (progress.state == link::kRwTestFinished) {
                // Setting the drive's bit keeps it out of later passes, so its finished messages
                // are written once.
                finished |= 1U << d;
                for (const std::string& message : ReadWriteFinishedMessages(d + 1, progress)) {
                    Message(message);
                }
            } else if (progress.state == link::kRwTestRunning && d == largest) {
                Show(TestColumn::Progress, ReadWriteProgressText(progress, scale));
            }
        }
        if (finished != m_FreeMask && !m_Clock.Sleep(std::chrono::seconds(1), m_Stop)) {
            return Step::Stopped;
        }
    }
    return Step::Passed;
}

DiskTestRun::Step DiskTestRun::CreateRaidAndVolumeSets() {
    m_Page->Heading(kCreationTitle);
    Show(TestColumn::TestType, settings::LoadString(settings::kTextCreatingSets));
    Show(TestColumn::Progress, settings::LoadString(settings::kTextWaitingCreation));
    // The password is a setting: it never goes to a page or a trace line.
    const std::string password = m_Agent.Preferences().Get().DefaultSubsystemPassword;
    // The password is checked before the volume list, so a wrong password fails the step even when
    // no volume set is configured.
    if (Locked([&] { return m_Agent.CheckPassword(password.c_str()); }) != link::kStatusSuccess) {
        Message("Invalid Password");
        return Step::Failed;
    }
    const std::vector<link::_VOLUMESET_CAP>& volumes = m_Settings.volumes;
    if (volumes.empty()) {
        return Step::Passed;
    }
    // The raid set takes every drive in m_FreeMask and is given an empty name.
    link::Status status = Locked([&] { return m_Agent.CreateRaidSet(m_FreeMask, ""); });
    if (status != link::kStatusSuccess) {
        Message("Failed to create RaidSet, error code = " + ErrorCodeText(status));
        return Step::Failed;
    }
    Message("RaidSet created!!");
    for (std::size_t k = 0; k < volumes.size(); ++k) {
        // Zero-capacity entries are skipped; a failed creation counts as a failed check, but the
        // remaining volume sets are still created.
        if (link::VolumeCapacityGb(volumes[k]) == 0) {
            continue;
        }
        status = Locked([&] { return m_Agent.CreateVolumeSet(&volumes[k], 0); });
        Message(status == link::kStatusSuccess
                    ? platform::StrFormat("VolumeSet[%zu] created", k)
                    : "Failed to create VolumeSet, error code = " + ErrorCodeText(status));
        if (status != link::kStatusSuccess) {
            ++m_FailedChecks;
        }
    }
    // Every configured index is followed, including skipped or failed ones, with index k taken as
    // the volume set number; FollowInitialization returns at once when a volume cannot be read or
    // is not initializing.
    for (std::size_t k = 0; k < volumes.size(); ++k) {
        FollowInitialization(static_cast<int>(k));
        if (StopRequested()) {
            return Step::Stopped;
        }
    }
    return Step::Passed;
}

void DiskTestRun::FollowInitialization(int volume) {
    // The index becomes the controller's one-byte volume number, so an index above 255 would wrap.
    const auto number = static_cast<std::uint8_t>(volume);
    link::_VOLUMESET_INFO info{};
    if (Locked([&] { return m_Agent.GetVolumeSetInfo(number, &info); }) != link::kStatusSuccess ||
        (platform::ToU32(info.state) & link::kVolumeInitializing) == 0) {
        return;
    }
    Show(TestColumn::TestType,
         settings::FormatString(settings::kTextVolumeInitializing, {std::to_string(volume)}));
    Show(TestColumn::Progress, platform::StrFormat("%3.0f %%", 0.0));
    // Polls every millisecond until the volume leaves the initializing state, its information
    // cannot be read, or Sleep returns false on a stop; the caller checks for the stop afterwards.
    while (m_Clock.Sleep(std::chrono::milliseconds(1), m_Stop)) {
        if (Locked([&] { return m_Agent.GetVolumeSetInfo(number, &info); }) !=
            link::kStatusSuccess) {
            return;
        }
        if ((platform::ToU32(info.state) & link::kVolumeInitializing) == 0) {
            return;
        }
        const std::uint32_t progress = platform::ToU32(info.progress);
        // Progress counts tenths of a percent: 537 shows 53.7 %, and 4096 or more shows 100.0 %.
        Show(TestColumn::Progress,
             platform::StrFormat("%3.1f %%", progress >= 4096 ? 100.0 : progress / 10.0));
    }
}

} // namespace raidmon::maintenance
