#pragma once

#include "sim/model.h"
#include "sim/wire.h"

#include <cstdint>
#include <deque>
#include <set>
#include <string>
#include <vector>

namespace raidsim {

/// What a controller does with one request.
struct Reply {
    enum class Kind { None, Data, Letter, ForwardSnmp };
    Kind kind = Kind::None;
    std::vector<std::uint8_t> payload; // answer data, or the SNMP message to forward
    char letter = 'A';

    static Reply Data(std::vector<std::uint8_t> bytes) {
        return Reply{Kind::Data, std::move(bytes), 'A'};
    }
    static Reply Letter(char l) { return Reply{Kind::Letter, {}, l}; }
    static Reply Silence() { return Reply{}; }
};

/// One request as it was received, kept for tests and the control socket.
struct RecordedRequest {
    std::uint8_t command = 0;
    std::vector<std::uint8_t> data;
    bool checksumOk = true;
    std::string sender;
};

// Status letters a controller answers with.
inline constexpr char kLetterOk = 'A';
inline constexpr char kLetterNoRaidSet = 'D';
inline constexpr char kLetterNoDrive = 'F';
inline constexpr char kLetterParameter = 'G';
inline constexpr char kLetterUnsupported = 'H';
inline constexpr char kLetterInvalidPassword = 'J';
inline constexpr char kLetterNoSpace = 'K';
inline constexpr char kLetterChecksum = 'L';
inline constexpr char kLetterPasswordRequired = 'M';
inline constexpr char kLetterPastEnd = 'T';

/// The controller side of the protocol for one simulated controller.  Not thread-safe: the
/// simulator calls it under its own lock.
class Controller {
public:
    explicit Controller(ControllerModel model);

    /// Answers one request from `sender` ("address:port") at simulator time `now` (seconds).
    Reply Handle(const Request& request, const std::string& sender, double now);
    /// Runs the background tasks (initialisation, rebuild) up to `now`.
    void Tick(double now);

    /// Appends a controller event as the newest entry of the event ring and moves the index.
    void AppendEvent(EventModel event);
    /// Sets the event index the controller reports.
    void SetEventIndex(std::uint8_t index) { m_Model.eventIndex = index; }
    /// Forgets which senders presented the password.
    void Lock() { m_Unlocked.clear(); }

    [[nodiscard]] ControllerModel& Model() { return m_Model; }
    [[nodiscard]] const ControllerModel& Model() const { return m_Model; }
    [[nodiscard]] const std::deque<RecordedRequest>& Requests() const { return m_Requests; }
    void ClearRequests() { m_Requests.clear(); }
    void Record(const Request& request, const std::string& sender);

    /// Largest number of requests kept; older ones are dropped.
    static constexpr std::size_t kRequestRecordSize = 4096;

    // Helpers shared with the fault injection.
    DeviceModel* FindDevice(int number);
    RaidSetModel* FindRaidSet(int number);
    VolumeSetModel* FindVolumeSet(int number);
    [[nodiscard]] bool Restricted() const;
    [[nodiscard]] bool HasConfigMemory() const;
    /// Writes an item of the configuration memory; false when the layout lacks it.
    bool WriteConfigItem(int item, const std::vector<std::uint8_t>& bytes);
    /// Starts rebuilding every volume set of a raid set.
    void StartRebuild(RaidSetModel& raidSet, double now);

private:
    Reply HandleStatus(const Request& r);
    Reply HandleSettings(const Request& r, const std::string& sender);
    Reply HandleHwMon(const Request& r);
    Reply HandleConfig(const Request& r, const std::string& sender);
    Reply HandleSmart(const Request& r, double now);
    Reply HandleCreateRaidSet(const Request& r);
    Reply HandleCreateVolumeSet(const Request& r, double now);
    [[nodiscard]] bool Guarded(const std::string& sender) const;
    std::vector<std::uint8_t> SmartDataPage(const DeviceModel& d, double now) const;
    std::vector<std::uint8_t> SmartThresholdPage(const DeviceModel& d) const;
    std::vector<std::uint8_t> RwProgress(const DeviceModel& d, double now) const;
    std::vector<std::uint8_t> Bitmap(int subCode) const;

    ControllerModel m_Model;
    std::set<std::string> m_Unlocked; // senders that presented the password
    std::deque<RecordedRequest> m_Requests;
    std::uint16_t m_LastRwPercent = 0;
};

/// The current wall-clock time packed as an event time stamp.
std::uint32_t EventTimeNow();

} // namespace raidsim
