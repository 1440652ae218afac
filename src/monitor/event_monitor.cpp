#include "monitor/event_monitor.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <memory>
#include <vector>

#include "link/ping_host.h"
#include "monitor/event_texts.h"
#include "monitor/sensor_rules.h"
#include "platform/bytes.h"
#include "platform/str_format.h"
#include "platform/trace.h"

namespace raidmon::monitor {

using link::IsTransportFailure;
using link::Status;

namespace {

// Polling failures take the level of the controller event of the same kind: "Power#1 Failed  "
// for supplies and voltages, "Fan#1 Failed    " for everything else.  Both are urgent, so every
// polling failure sets the Error state.
constexpr int kPollingFailureLevel = 1;

constexpr int kHwMonRecoveredFirst = 20; // H/W MONITOR codes 20..37 are recoveries
constexpr int kHwMonRecoveredLast = 37;
constexpr int kVolumeRevived = 13;
constexpr int kVolumeCompleteRebuild = 5;

constexpr std::size_t kSlotNamesBytes = 768; // 32 names of 24 bytes
constexpr int kEnclosurePageBytes = 2048;
constexpr int kSasFamily = 3;

} // namespace

EventMonitor::EventMonitor(CAgentItem& agent, const MonitorServices& services)
    : m_Agent(agent), m_Services(services) {}

void EventMonitor::ReportDown() {
    m_Services.states.SetAgentState(m_Agent, AgentState::Down);
    m_Services.events.HandleStatusAlarm(m_Agent, kDeviceDownText);
    m_DownReported = true;
}

void EventMonitor::ConfirmSilence() {
    // A controller that stops answering in the middle of a log read is Down now, not after the
    // pause and the retries of another poll; one that only fails the read still answers this.
    std::int32_t index = 0;
    const Status status = m_Agent.PollEvent(&index);
    if (IsTransportFailure(status)) {
        platform::Trace("EvtMonitor==> Agent %s PollEvent(...) failed, Error Code = 0x%X "
                        "(Check Point 3)",
                        m_Agent.AddressText().c_str(), static_cast<unsigned>(status));
        ReportDown();
    }
}

void EventMonitor::PollingFailure(const std::string& text) {
    m_Services.states.SetAgentState(m_Agent,
                                    static_cast<AgentState>(StateOfLevel(kPollingFailureLevel)));
    m_Services.events.HandleStatusAlarm(m_Agent, text);
    std::scoped_lock lock(m_Agent.m_StateLock);
    m_Agent.m_ErrorCount.fetch_add(1);
}

bool EventMonitor::PauseInterval() {
    const std::int32_t interval = std::max(m_Services.preferences.Get().PollInterval, 1);
    return m_Agent.Pause(m_Services.pollUnit * interval);
}

void EventMonitor::Run(std::stop_token stop) {
    while (!stop.stop_requested()) {
        try {
            EvtMonitor(stop);
            return;
        } catch (const std::exception& e) {
            RunFailed(e.what());
        } catch (...) {
            RunFailed("unknown exception");
        }
        if (!PauseInterval()) {
            return;
        }
    }
}

void EventMonitor::RunFailed(const char* what) {
    platform::Trace("EvtMonitor==> Agent %s monitor ended by a fault (%s); it starts again in %d s",
                    m_Agent.AddressText().c_str(), what,
                    std::max(m_Services.preferences.Get().PollInterval, 1));
    if (m_DownReported || Stopping()) {
        return;
    }
    // Not watched until it starts again: the agent shows Down, and the next run revives it.
    try {
        ReportDown();
    } catch (...) {
        m_DownReported = true;
        m_Services.states.SetAgentState(m_Agent, AgentState::Down);
    }
}

void EventMonitor::EvtMonitor(std::stop_token stop) {
    const std::string address = m_Agent.AddressText();
    std::int32_t index = 0;
    Status status = link::kStatusSuccess;
    // A run that starts while a Down stands (after a fault) leaves the attach and the
    // start-up checks to the revival.
    if (!m_DownReported) {
        const std::int32_t pinged = m_Services.ping ? m_Services.ping(m_Agent.m_Address.address)
                                                    : link::PingHost(m_Agent.m_Address.address);
        if (stop.stop_requested()) {
            return;
        }
        // A link that was not attached in full cannot be watched (it refuses the checks and the
        // polls): the agent is Down until the revival attaches it.
        if (pinged != 1) {
            platform::Trace("EvtMonitor==> Agent %s does not answer the ping", address.c_str());
            ReportDown();
        } else if (m_Agent.IsAttachIncomplete()) {
            status = m_Agent.Reattach();
            // A stop ends the attach's exchanges as aborted: the subsystem is not Down for that.
            if (Stopping()) {
                return;
            }
            if (status != link::kStatusSuccess) {
                platform::Trace("EvtMonitor==> Agent %s attach failed, Error Code = 0x%X",
                                address.c_str(), static_cast<unsigned>(status));
                ReportDown();
            }
        }

        // The event log's starting point is taken before the start-up checks, as after a
        // revival: the checks take seconds on a large subsystem, and an event the controller
        // logs meanwhile is then read by the first poll instead of being taken for an old one.
        // Without an answer here, the first poll that is answered sets it: old entries are
        // never taken for new ones.
        status = m_Agent.RetryPollEvent(&index);
        if (status != link::kStatusSuccess) {
            platform::Trace("EvtMonitor==> Agent %s PollEvent(...) failed, Error Code = 0x%X "
                            "(Check Point 1)",
                            address.c_str(), static_cast<unsigned>(status));
        } else {
            m_Agent.m_EventIndex.store(index);
            m_HaveEventIndex = true;
        }
        if (!m_DownReported) {
            CheckSubsystem();
        }
    }

    // The start-up checks ran (or the subsystem is new to this run): an observer reads it.
    bool changed = true;
    while (!stop.stop_requested()) {
        platform::Trace("EvtMonitor==> Polling status");
        const auto started = std::chrono::steady_clock::now();
        bool answered = false;
        status = m_Agent.RetryPollEvent(&index);
        if (stop.stop_requested()) {
            break;
        }
        // A link never attached in full refuses the poll without asking; while Down, the
        // revival attaches it.
        const bool unattached =
            status == link::kStatusUnsupportedCommand && m_Agent.IsAttachIncomplete();
        if (status != link::kStatusSuccess && !(unattached && m_DownReported)) {
            platform::Trace("EvtMonitor==> Agent %s PollEvent(...) failed, Error Code = 0x%X "
                            "(Check Point 2)",
                            address.c_str(), static_cast<unsigned>(status));
            if ((IsTransportFailure(status) || unattached) && !m_DownReported) {
                ReportDown();
            }
        } else if (const bool wasDown = m_DownReported; !wasDown || Revive(&index)) {
            answered = true;
            changed = changed || wasDown;
            platform::Trace("EvtMonitor==> Agent %s Event Index = %d", address.c_str(), index);
            const std::int32_t previous = m_Agent.m_EventIndex.load();
            if (!m_HaveEventIndex) {
                m_Agent.m_EventIndex.store(index);
                m_HaveEventIndex = true;
            } else if (index != previous) {
                changed = true;
                // The index moves on only over the events read: after a failed read the next
                // poll reads them again, so one failure loses no alarm.  The pause stays, so a
                // log that keeps failing is not asked again and again without rest.
                if (IsTransportFailure(ReadNewEvents(previous)) && !m_DownReported) {
                    ConfirmSilence();
                }
            }
        }
        if (m_Services.observer != nullptr && !stop.stop_requested()) {
            m_Services.observer->Polled(m_Agent,
                                        PollOutcome{std::chrono::steady_clock::now() - started,
                                                    answered && !m_DownReported, changed});
            changed = false;
        }
        // Also after a revival that failed: a subsystem that answers but cannot be attached, or
        // is another one at this address, is not asked again and again without rest.
        if (!PauseInterval()) {
            break;
        }
    }
}

bool EventMonitor::IsSameSubsystem(const link::_SYS_INFO& info) {
    const char known = m_Agent.m_SysInfo.serialNumber[0];
    if (known != 0) {
        return info.serialNumber[0] == known;
    }
    // Listed before it ever answered: the first subsystem to answer gives the identity.
    if (m_LearntSerial == 0) {
        m_LearntSerial = info.serialNumber[0];
    }
    return info.serialNumber[0] == m_LearntSerial;
}

bool EventMonitor::Revive(std::int32_t* index) {
    const std::string address = m_Agent.AddressText();
    // Attached again in full: a controller that was away (or never answered in full) may come
    // back with another mode, firmware or log size.
    Status status = m_Agent.Reattach();
    if (status != link::kStatusSuccess) {
        platform::Trace("EvtMonitor==> Agent %s attach failed, Error Code = 0x%X", address.c_str(),
                        static_cast<unsigned>(status));
        return false;
    }
    link::_SYS_INFO info{};
    if (m_Agent.GetSysInfo(&info) != link::kStatusSuccess || !IsSameSubsystem(info)) {
        return false;
    }
    {
        // The counters are reset with the state, so that the warning count-down never sees
        // the old counts with the new state.
        std::scoped_lock lock(m_Agent.m_StateLock);
        m_Agent.m_ErrorCount.store(0);
        m_Agent.m_WarningCount.store(0);
        m_Services.states.SetAgentState(m_Agent, AgentState::Normal);
    }
    m_Services.events.HandleStatusAlarm(m_Agent, kDeviceRevivedText);
    // The index seen before the outage stays the starting point: what the controller logged
    // meanwhile is read after the revival like any other new event.
    status = m_Agent.RetryPollEvent(index);
    if (status != link::kStatusSuccess) {
        platform::Trace("EvtMonitor==> Agent %s PollEvent(...) failed, Error Code = 0x%X (Check "
                        "Point 1)",
                        address.c_str(), static_cast<unsigned>(status));
    }
    CheckSubsystem();
    m_DownReported = false;
    return true;
}

void EventMonitor::CheckSubsystem() {
    ParseHWMonData();
    if (Stopping()) {
        return;
    }
    CheckVolumeSets();
    if (Stopping()) {
        return;
    }
    link::_SYS_INFO info{};
    if (m_Agent.RetryGetSysInfo(&info) != link::kStatusSuccess) {
        return;
    }
    if (info.controllerFamily == kSasFamily) {
        CheckEnclosureDevices();
    } else {
        CheckDevices(info);
    }
}

void EventMonitor::ParseHWMonData() {
    const std::string address = m_Agent.AddressText();
    link::_SYS_INFO info{};
    if (m_Agent.GetSysInfo(&info) == link::kStatusSuccess && info.controllerFamily == kSasFamily) {
        ParseEnclosureHWMonData();
        return;
    }
    std::uint16_t values[link::kHWMonWords] = {};

    Status status = m_Agent.QelGetHWMon(link::HWMON_FAN_INFO, values);
    if (status != link::kStatusSuccess) {
        platform::Trace("ParseHWMonData==> Agent %s QelGetHWMon(HWMON_FAN_INFO,...) failed, Error "
                        "Code = 0x%X",
                        address.c_str(), static_cast<unsigned>(status));
        return;
    }
    const int fans = std::min<int>(values[0], link::kHWMonMaxValues);
    platform::Trace("EvtMonitor==> Agent %s Fan Number = %d", address.c_str(), fans);
    for (int i = 1; i <= fans; ++i) {
        platform::Trace("EvtMonitor==> Agent %s Fan#%d = %d RPM.", address.c_str(), i, values[i]);
        if (FanStopped(values[i])) {
            PollingFailure(platform::StrFormat("H/W MONITOR Fan#%d Failed", i));
        }
    }

    status = m_Agent.QelGetHWMon(link::HWMON_PWR_INFO, values);
    if (status != link::kStatusSuccess) {
        platform::Trace("ParseHWMonData==> Agent %s QelGetHWMon(HWMON_PWR_INFO,...) failed, Error "
                        "Code = 0x%X",
                        address.c_str(), static_cast<unsigned>(status));
        return;
    }
    const int powers = std::min<int>(values[0], link::kHWMonMaxValues);
    platform::Trace("EvtMonitor==> Agent %s Power Number = %d", address.c_str(), powers);
    for (int i = 1; i <= powers; ++i) {
        platform::Trace("EvtMonitor==> Agent %s Power%d State = 0x%X.", address.c_str(), i,
                        values[i]);
        if (SupplyFailed(values[i])) {
            PollingFailure(platform::StrFormat("H/W MONITOR Power#%d Failed", i));
        }
    }

    status = m_Agent.QelGetHWMon(link::HWMON_VOLT_INFO, values);
    if (status != link::kStatusSuccess) {
        platform::Trace("ParseHWMonData==> Agent %s QelGetHWMon(HWMON_PWR_INFO,...) failed, Error "
                        "Code = 0x%X",
                        address.c_str(), static_cast<unsigned>(status));
        return;
    }
    const int voltWords = std::min<int>(values[0], link::kHWMonMaxValues);
    for (int i = 1; i + 1 <= voltWords; i += 2) {
        const double nominal = values[i];
        const double measured = values[i + 1];
        if (VoltageAbnormal(nominal, measured)) {
            PollingFailure(platform::StrFormat("H/W MONITOR %2.1fV Abnormal", nominal / 1000));
        }
    }
}

void EventMonitor::ParseEnclosureHWMonData() {
    link::_SYS_INFO info{};
    if (m_Agent.GetSysInfo(&info) != link::kStatusSuccess) {
        return;
    }
    auto hwmon = std::make_unique<link::_ENCLOSURE_HWMON>();
    if (m_Agent.GetEnclosureHWMon(info.enclosureCount, hwmon.get()) != link::kStatusSuccess) {
        return;
    }
    enum class Kind { FanOrPower, Temperature, Voltage };
    const struct {
        const link::EnclosureSensorSection* section;
        Kind kind;
    } walk[] = {{&hwmon->fans, Kind::FanOrPower},
                {&hwmon->powers, Kind::FanOrPower},
                {&hwmon->temperatures, Kind::Temperature},
                {&hwmon->voltages, Kind::Voltage}};
    for (const auto& [section, kind] : walk) {
        const int count = std::min<int>(section->count, link::kEnclosureNames);
        for (int i = 0; i < count; ++i) {
            const std::uint32_t bits = platform::ToU32(section->second[i]);
            if (!SensorInAlarm(bits)) {
                continue;
            }
            const std::string name = platform::ReadFixedText(section->names[i]);
            const char* what = "Unknown Error";
            switch (kind) {
            case Kind::FanOrPower:
                if ((bits & kSensorFailedBit) != 0) {
                    what = "Failed";
                }
                break;
            case Kind::Temperature:
                if ((bits & kSensorOverTemperatureBit) != 0) {
                    what = "Over Temperature";
                }
                break;
            case Kind::Voltage:
                if ((bits & kSensorOverVoltageBit) != 0) {
                    what = "Over Voltage";
                } else if ((bits & kSensorUnderVoltageBit) != 0) {
                    what = "Under Voltage";
                }
                break;
            }
            PollingFailure(name + " " + what);
        }
    }
}

void EventMonitor::CheckVolumeSets() {
    link::_SYS_INFO info{};
    if (m_Agent.RetryGetSysInfo(&info) != link::kStatusSuccess) {
        return;
    }
    for (int r = 0; r < info.raidSetLimit && !Stopping(); ++r) {
        link::_RAIDSET_INFO raidSet{};
        if (m_Agent.RetryGetRaidSetInfo(static_cast<std::uint8_t>(r), &raidSet) !=
                link::kStatusSuccess ||
            raidSet.memberCount == 0) {
            continue;
        }
        for (int j = 0; j < raidSet.volumeCount && !Stopping(); ++j) {
            const int v = link::RaidSetVolumeNumber(raidSet, j);
            if (v < 0) {
                break;
            }
            link::_VOLUMESET_INFO volume{};
            if (m_Agent.RetryGetVolumeSetInfo(static_cast<std::uint8_t>(v), &volume) !=
                    link::kStatusSuccess ||
                platform::ToU32(volume.degraded) == 0) {
                continue;
            }
            const bool failed = (platform::ToU32(volume.state) & link::kVolumeFailed) != 0;
            PollingFailure(platform::StrFormat(failed ? "Volume Set # %02d  Volume Failed "
                                                      : "Volume Set # %02d  Volume Degraded ",
                                               v + 1));
        }
    }
}

void EventMonitor::CheckDevices(const link::_SYS_INFO& info) {
    for (int i = 0; i < info.devicePortCount && !Stopping(); ++i) {
        link::_DEVICE_INFO device{};
        if (m_Agent.RetryGetDeviceInfo(static_cast<std::uint8_t>(i), &device) !=
                link::kStatusSuccess ||
            (platform::ToU16(device.state) & link::kDeviceFailed) == 0) {
            continue;
        }
        PollingFailure(platform::StrFormat("IDE Channel # %d  Device Failed ", i + 1));
        m_Services.failedDevices.Append(&m_Agent, static_cast<std::uint8_t>(i));
    }
}

void EventMonitor::CheckEnclosureDevices() {
    auto list = std::make_unique<link::DeviceList>();
    if (m_Agent.GetDeviceList(list.get()) != link::kStatusSuccess) {
        return;
    }
    const int count =
        std::min<int>(static_cast<int>(platform::ToU32(list->count)), link::kMaxDeviceEntries);
    int keptEnclosure = -1;
    Status keptStatus = link::kStatusFailure;
    std::vector<std::uint8_t> page(kEnclosurePageBytes);
    std::vector<char> names(kSlotNamesBytes);
    for (int k = 0; k < count && !Stopping(); ++k) {
        const link::DeviceListEntry& entry = list->entries[k];
        if (entry.enclosure != keptEnclosure) {
            std::fill(page.begin(), page.end(), std::uint8_t{0});
            keptEnclosure = entry.enclosure;
            keptStatus =
                m_Agent.GetEnclosurePage(entry.enclosure, 0, page.data(), kEnclosurePageBytes);
            if (keptStatus == link::kStatusSuccess) {
                std::memcpy(names.data(), page.data(), kSlotNamesBytes);
            }
        }
        if (keptStatus != link::kStatusSuccess) {
            continue;
        }
        if ((platform::ToU16(entry.info.state) & link::kDeviceFailed) == 0) {
            continue;
        }
        std::string slotName;
        if (entry.slot < link::kEnclosureNames) {
            slotName = platform::ReadFixedText(
                names.data() + entry.slot * link::kEnclosureNameWidth, link::kEnclosureNameWidth);
        }
        PollingFailure(platform::StrFormat("Enclosure#%d %s  Device Failed ", entry.enclosure + 1,
                                           slotName.c_str()));
        m_Services.failedDevices.Append(&m_Agent, static_cast<std::uint8_t>(k));
    }
}

Status EventMonitor::ReadNewEvents(std::int32_t lastIndex) {
    std::vector<link::_EVENT_RECORD> records;
    std::int32_t reached = lastIndex;
    const Status status = m_Agent.RetryReadEventsAfter(lastIndex, &records, &reached);
    if (status != link::kStatusSuccess) {
        platform::Trace("EvtMonitor==> Agent %s ReadEventLog(...) failed, Error Code = 0x%X",
                        m_Agent.AddressText().c_str(), static_cast<unsigned>(status));
        return status;
    }
    const std::uint32_t capacity = m_Agent.EventLogCapacity();
    if (!m_CapacityTraced && capacity > static_cast<std::uint32_t>(link::kMaxReadableEvents)) {
        m_CapacityTraced = true;
        platform::Trace("EvtMonitor==> Agent %s announces an event log of %u entries; only the "
                        "newest %d can be read",
                        m_Agent.AddressText().c_str(), capacity, link::kMaxReadableEvents);
    }
    m_Agent.m_EventIndex.store(reached);
    for (const link::_EVENT_RECORD& record : records) {
        HandleEventRecord(record);
    }
    return link::kStatusSuccess;
}

void EventMonitor::HandleEventRecord(const link::_EVENT_RECORD& record) {
    const std::optional<EventDescription> event = DescribeEvent(record);
    if (!event) {
        return;
    }
    m_Services.events.HandleControllerEvent(m_Agent, event->text, event->level);
    if (m_Services.observer != nullptr) {
        m_Services.observer->ControllerEvent(m_Agent, event->text, event->level);
    }

    // The state changes below post their row updates without waiting: this thread holds the
    // agent's state lock, which the user-interface thread's timers take.
    std::scoped_lock lock(m_Agent.m_StateLock);
    const int type = record.type;
    const int code = record.code;
    if (event->level == 1 || event->level == 2) {
        if (type == kEventHwMonitor && code >= kHwMonRecoveredFirst &&
            code <= kHwMonRecoveredLast) {
            m_Agent.m_ErrorCount.fetch_sub(1);
        } else if (type == kEventVolumeSet && code == kVolumeRevived) {
            m_Agent.m_ErrorCount.fetch_sub(1);
        } else if (type == NAMED_OBJECT) {
            if (code >= 1 && code <= 4) {
                m_Agent.m_ErrorCount.fetch_add(1);
                m_Services.states.SetAgentState(m_Agent, AgentState::Error);
            } else if (code == 0) {
                m_Agent.m_ErrorCount.fetch_sub(1);
            }
        } else if (type == kEventRaidSet) {
            // A degraded raid set shows through its volume sets' events.
        } else {
            m_Agent.m_ErrorCount.fetch_add(1);
            m_Services.states.SetAgentState(m_Agent, AgentState::Error);
        }
        platform::Trace("m_ErrorCount = %d", m_Agent.m_ErrorCount.load());
    }
    if (type == kEventVolumeSet && code == kVolumeCompleteRebuild) {
        m_Agent.m_ErrorCount.fetch_sub(1);
    }
    if (event->level == 3) {
        m_Agent.m_WarningCount.store(kWarningSeconds);
        m_Services.states.SetAgentState(m_Agent, AgentState::Warning);
    }
    if (m_Agent.m_ErrorCount.load() == 0) {
        m_Services.states.SetAgentState(
            m_Agent, m_Agent.m_WarningCount.load() != 0 ? AgentState::Warning : AgentState::Normal);
    }
}

void StartEvtMonitor(CAgentItem& agent, const MonitorServices& services) {
    agent.StartMonitor(
        [&agent, &services](std::stop_token stop) {
            EventMonitor monitor(agent, services);
            monitor.Run(stop);
        },
        &services.failedDevices);
}

} // namespace raidmon::monitor
