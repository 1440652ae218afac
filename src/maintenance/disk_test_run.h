#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>

#include "link/records.h"
#include "link/status.h"
#include "maintenance/disk_check.h"
#include "maintenance/html_page.h"
#include "maintenance/smart_data.h"

namespace raidmon::maintenance {

/// One subsystem's disk check, run by its own worker thread: the page with the subsystem's and
/// its free drives' information, the chosen tests in order, then the raid set and volume set
/// creation.  Every controller operation holds the agent's `m_Lock`, one at a time; the lock is
/// never held while the view is called.
class DiskTestRun {
public:
    DiskTestRun(monitor::CAgentItem& agent, int position, const TestSettings& settings,
                std::unique_ptr<CHtmlPage> page, ITestListView& view, ITestClock& clock,
                std::stop_token stop);

    /// The worker's body; returns how the chain ended.  The page is closed when it returns.
    WorkerOutcome Run();

private:
    enum class Step { Passed, Failed, Stopped };

    template <typename Operation> link::Status Locked(Operation operation);
    link::Status ReadSysInfo(link::_SYS_INFO* info);
    link::Status ReadDataPage(int device, void* page);

    void WriteDriveInformation(const link::_SYS_INFO& info);
    Step BeginTest(unsigned testType, const char* title); // testType: its string number
    /// Switches S.M.A.R.T. on and starts an off-line routine on every free drive, writing a
    /// line per drive ("... failed to execute <failure>, ..." on an error); *longest receives
    /// the largest `waitOf` over the started drives' data pages.  False when any drive failed.
    bool StartRoutine(std::int32_t routine, const char* failure,
                      const std::function<long(const SmartDataFields&)>& waitOf, long* longest);
    /// Polling passes, back to back, reading every free drive's data page until `look` has
    /// said done for each; false when a stop request ended them.
    bool PollUntilDone(const std::function<bool(int device, const SmartDataFields&)>& look);
    Step OfflineDataCollection();
    bool AttributeCheck(int device);
    Step SelfTest();
    Step ReadWriteTest();
    Step CreateRaidAndVolumeSets();
    void FollowInitialization(int volume);
    /// Waits `seconds`, one second at a time, showing the share waited; false when stopped.
    bool Wait(long seconds);

    void Message(const std::string& text);
    void Show(TestColumn column, const std::string& text);
    [[nodiscard]] bool StopRequested() const { return m_Stop.stop_requested(); }
    [[nodiscard]] bool IsFree(int device) const { return (m_FreeMask >> device & 1U) != 0; }

    monitor::CAgentItem& m_Agent;
    int m_Position;
    const TestSettings& m_Settings;
    std::unique_ptr<CHtmlPage> m_Page;
    ITestListView& m_View;
    ITestClock& m_Clock;
    std::stop_token m_Stop;
    std::uint32_t m_FreeMask = 0; // bit n: device port n is free
    int m_FreeCount = 0;
    int m_FailedChecks = 0;    // see WorkerOutcome::failedChecks
    std::string m_LastMessage; // the last text written to the page, for the outcome
};

} // namespace raidmon::maintenance
