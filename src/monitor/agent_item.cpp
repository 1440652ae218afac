#include "monitor/agent_item.h"

#include <algorithm>
#include <cstring>

#include "monitor/event_queue.h"
#include "platform/bytes.h"
#include "platform/str_format.h"

namespace raidmon::monitor {

namespace {

// Never 0 (0 means idle): the steady clock counts from an arbitrary point, usually the boot.
std::int64_t SteadyMilliseconds() {
    const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                         std::chrono::steady_clock::now().time_since_epoch())
                         .count();
    return now > 0 ? now : 1;
}

} // namespace

using link::Status;

void AgentLock::lock() {
    m_Mutex.lock();
    if (m_Depth++ == 0) {
        m_Owner.store(std::this_thread::get_id());
    }
}

void AgentLock::unlock() {
    if (--m_Depth == 0) {
        m_Owner.store(std::thread::id{});
    }
    m_Mutex.unlock();
}

bool AgentLock::try_lock() {
    if (!m_Mutex.try_lock()) {
        return false;
    }
    if (m_Depth++ == 0) {
        m_Owner.store(std::this_thread::get_id());
    }
    return true;
}

bool AgentLock::HeldByCurrentThread() const {
    return m_Owner.load() == std::this_thread::get_id();
}

const char* AgentStateName(AgentState state) {
    switch (state) {
    case AgentState::Normal:
        return "Normal";
    case AgentState::Warning:
        return "Warning";
    case AgentState::Error:
        return "Error";
    case AgentState::Down:
        return "Down";
    }
    return "Unknown";
}

CAgentItem::CAgentItem(const settings::CPreferences& preferences, platform::Ipv4Endpoint from)
    : m_Address(from), m_Preferences(preferences) {}

CAgentItem::CAgentItem(const settings::CPreferences& preferences, std::uint32_t address,
                       const link::_SYS_INFO& savedSysInfo)
    : m_Address{address, 0}, m_SysInfo(savedSysInfo), m_Preferences(preferences) {}

CAgentItem::~CAgentItem() {
    StopMonitor();
    if (m_FailedDevices != nullptr) {
        m_FailedDevices->RemoveAgent(this);
    }
    // Only now: the monitor thread reads it until it has ended.
    m_Alive.reset();
}

Status CAgentItem::AttachInterface(std::unique_ptr<link::QelInterface> transport) {
    // The chain's attach learns the controller's mode and event buffers.  A controller that does
    // not answer still leaves the transport attached, which is all an agent needs to be listed;
    // the monitor completes the attach once it answers (Reattach).
    Status status = CQellibALL::AttachInterface(std::move(transport));
    if (status != link::kStatusBadParameter) {
        (void)FinishDetection(status);
    }
    if (m_SysInfo.serialNumber[0] == 0) {
        status = RetryGetSysInfo(&m_SysInfo);
    } else {
        status = link::kStatusSuccess;
    }
    // From here on the monitor and the user's operations use the link, and a stop must not
    // wait for their exchanges: once the agent is stopping, every wait gives up within
    // kAbortCheckMs (the exchange ends as aborted, which is not taken for silence).  Set before
    // the monitor starts, while no exchange runs.
    if (link::QelInterface* link = Transport()) {
        link->SetAbortCheck([this] { return IsStopping(); });
    }
    return status;
}

Status CAgentItem::Reattach() {
    std::scoped_lock lock(m_Lock);
    return FinishDetection(DetectControllerAgain());
}

Status CAgentItem::FinishDetection(Status status) {
    // One lost or corrupt answer to the name read would leave the link restricted, as for a
    // JBOD enclosure, with every check and poll refused: ask again while the rest answers.
    for (std::int32_t attempt = 1; attempt < Attempts() && status == link::kStatusSuccess &&
                                   NameReadStatus() != link::kStatusSuccess && !IsStopping();
         ++attempt) {
        status = DetectControllerAgain();
    }
    if (status == link::kStatusSuccess) {
        status = NameReadStatus();
    }
    m_AttachIncomplete.store(status != link::kStatusSuccess);
    return status;
}

std::int32_t CAgentItem::Attempts() const {
    // The record is brought into the settings' range when it is read; a value set in memory
    // beyond it is held to it too, so the count can never overflow.
    const std::int32_t retries = std::clamp(m_Preferences.Get().PollRetries, std::int32_t{0},
                                            std::int32_t{settings::kPollRetriesRange.high});
    return retries + 1;
}

bool CAgentItem::IsSilent() const {
    return UnansweredInARow() >= Attempts();
}

template <typename Operation>
Status CAgentItem::Retry(std::int32_t unansweredBefore, bool stopOnEmpty, Operation operation) {
    std::int32_t attempts = Attempts();
    const std::int32_t unanswered = UnansweredInARow();
    if (unanswered > unansweredBefore) {
        // Exchanges went unanswered while this caller waited for the link: they count as its
        // attempts too.  A subsystem that falls silent then costs the retries once, not once more
        // for every operation queued behind them (the poll would report it Down that much later).
        attempts = std::max(attempts - unanswered, std::int32_t{0});
    }
    Status status = link::kStatusNoAnswer;
    for (std::int32_t attempt = 0; attempt < attempts; ++attempt) {
        if (attempt > 0 && IsStopping()) {
            break;
        }
        status = operation();
        if (status == link::kStatusSuccess || (stopOnEmpty && status == link::kStatusEmptySlot)) {
            break;
        }
    }
    return status;
}

template <typename Operation>
Status CAgentItem::RetryLocked(bool stopOnEmpty, Operation operation) {
    // Read before the lock is taken: what goes unanswered while this caller waits counts for it.
    const std::int32_t unansweredBefore = UnansweredInARow();
    std::scoped_lock lock(m_Lock);
    return Retry(unansweredBefore, stopOnEmpty, std::move(operation));
}

Status CAgentItem::RetryVerifySubsystem() {
    return Retry(UnansweredInARow(), false, [this] { return VerifySubsystem(); });
}

Status CAgentItem::RetryGetSysInfo(link::_SYS_INFO* info) {
    if (info != nullptr) {
        std::memset(info, 0, sizeof *info);
    }
    return RetryLocked(false, [&] { return GetSysInfo(info); });
}

Status CAgentItem::RetryGetRaidSetInfo(std::uint8_t index, link::_RAIDSET_INFO* info) {
    if (info != nullptr) {
        std::memset(info, 0, sizeof *info);
    }
    return RetryLocked(true, [&] { return GetRaidSetInfo(index, info); });
}

Status CAgentItem::RetryGetVolumeSetInfo(std::uint8_t index, link::_VOLUMESET_INFO* info) {
    if (info != nullptr) {
        std::memset(info, 0, sizeof *info);
    }
    return RetryLocked(true, [&] { return GetVolumeSetInfo(index, info); });
}

Status CAgentItem::RetryGetDeviceInfo(std::uint8_t index, link::_DEVICE_INFO* info) {
    if (info != nullptr) {
        std::memset(info, 0, sizeof *info);
    }
    return RetryLocked(true, [&] { return GetDeviceInfo(index, info); });
}

Status CAgentItem::RetryReadEventLog() {
    return RetryLocked(false, [this] {
        std::int32_t count = 0;
        return ReadEventLog(0, &count);
    });
}

Status CAgentItem::RetryReadEventsAfter(std::int32_t lastIndex,
                                        std::vector<link::_EVENT_RECORD>* events,
                                        std::int32_t* index) {
    return RetryLocked(false, [&] { return ReadEventsAfter(lastIndex, events, index); });
}

Status CAgentItem::RetryPollEvent(std::int32_t* index) {
    return RetryLocked(false, [&] { return PollEvent(index); });
}

std::string CAgentItem::AddressText() const {
    return platform::FormatIpv4(m_Address.address);
}

std::string CAgentItem::DisplayName() const {
    if (m_bMultiController != 0) {
        return platform::StrFormat("%s:Controller%02d", AddressText().c_str(),
                                   m_ControllerIndex + 1);
    }
    return AddressText();
}

bool CAgentItem::IsSameAgent(const CAgentItem& other) const {
    return m_Address.address == other.m_Address.address &&
           std::memcmp(m_SysInfo.serialNumber, other.m_SysInfo.serialNumber,
                       sizeof m_SysInfo.serialNumber) == 0 &&
           std::memcmp(m_SysInfo.controllerName, other.m_SysInfo.controllerName,
                       sizeof m_SysInfo.controllerName) == 0;
}

std::string CAgentItem::SerialNumber() const {
    return platform::ReadFixedText(m_SysInfo.serialNumber);
}

std::string CAgentItem::ControllerName() const {
    return platform::ReadFixedText(m_SysInfo.controllerName);
}

std::string CAgentItem::Description() const {
    std::scoped_lock lock(m_DescriptionLock);
    return m_Description;
}

void CAgentItem::SetDescription(std::string description) {
    std::scoped_lock lock(m_DescriptionLock);
    m_Description = std::move(description);
}

void CAgentItem::StartMonitor(std::function<void(std::stop_token)> routine,
                              FailedDeviceQueue* queue) {
    if (m_pMonitorThread.joinable()) {
        return;
    }
    m_FailedDevices = queue;
    m_Stopping.store(false);
    m_StopSource = std::stop_source();
    m_BusySince.store(SteadyMilliseconds());
    m_pMonitorThread = std::jthread([this, routine = std::move(routine)] {
        routine(m_StopSource.get_token());
        m_BusySince.store(-1);
    });
}

void CAgentItem::RequestStop() {
    if (!m_pMonitorThread.joinable()) {
        return;
    }
    m_Stopping.store(true);
    m_StopSource.request_stop();
    {
        // Taking the pause mutex orders the stop request before a pause that is just starting.
        std::scoped_lock lock(m_PauseMutex);
    }
    m_PauseWake.notify_all();
}

void CAgentItem::StopMonitor() {
    if (!m_pMonitorThread.joinable()) {
        return;
    }
    RequestStop();
    m_pMonitorThread.join();
}

bool CAgentItem::Pause(std::chrono::milliseconds duration) {
    const std::stop_token stop = m_StopSource.get_token();
    m_BusySince.store(0);
    {
        std::unique_lock lock(m_PauseMutex);
        m_PauseWake.wait_for(lock, stop, duration, [this] { return m_PauseEnded; });
        m_PauseEnded = false;
    }
    m_BusySince.store(SteadyMilliseconds());
    return !stop.stop_requested();
}

void CAgentItem::EndPause() {
    {
        std::scoped_lock lock(m_PauseMutex);
        m_PauseEnded = true;
    }
    m_PauseWake.notify_all();
}

CAgentItem::Activity CAgentItem::MonitorActivity(std::chrono::milliseconds* busyFor) const {
    const std::int64_t since = m_BusySince.load();
    if (since < 0) {
        return Activity::Ended;
    }
    if (since == 0) {
        return Activity::Idle;
    }
    // Busy since the later of the end of the last pause and the end of the last exchange with
    // the controller: every exchange ends within its time-out, so a thread that keeps ending
    // them is working through a long check of a large or slow subsystem, not stuck, and only
    // a thread that stopped getting anywhere is.
    const std::int64_t exchanged =
        std::chrono::duration_cast<std::chrono::milliseconds>(LastExchangeEnd().time_since_epoch())
            .count();
    if (busyFor != nullptr) {
        *busyFor = std::chrono::milliseconds(SteadyMilliseconds() - std::max(since, exchanged));
    }
    return Activity::Busy;
}

} // namespace raidmon::monitor
