#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "link/command_records.h"
#include "link/config_item_map.h"
#include "link/qel_interface.h"
#include "link/query_records.h"
#include "link/records.h"
#include "link/snmp_message.h"
#include "link/status.h"

namespace raidmon::link {

/// Called after every exchange with its descriptor (for tracing); runs on the calling thread.
using ObserverFn = void (*)(_XFER_DESC* xfer);

/// Mode of a link object: restricted for controllers that are JBOD enclosures, which accept only
/// a few commands.
inline constexpr std::int32_t kModeNormal = 0;
inline constexpr std::int32_t kModeRestricted = 1;

/// Size of one event-log block: 16 records of 32 bytes.
inline constexpr std::size_t kEventBlockBytes = 512;
/// The event index is one byte: it counts logged events modulo 256 (or modulo the log's capacity
/// when that is smaller).
inline constexpr std::int32_t kEventIndexRange = 256;
/// The block number of an event-log read is one byte too: of a larger log only the newest 256
/// blocks (4,096 events) can be read.
inline constexpr std::int32_t kMaxReadableEvents = 256 * 16;

/// Answer area of an operation unless it says otherwise.
inline constexpr std::int32_t kDefaultAnswerArea = 2048;

/// The status of a data answer that is too short to be the answer of the command asked: the
/// frame carries neither the command nor a sequence number, so an answer meant for another
/// request (a late one, or one a faulty controller sends in the wrong turn) shows only by its
/// length.  Such an answer is refused as invalid data rather than read as a record with the
/// wrong bytes in it.
[[nodiscard]] constexpr Status StatusOfAnswerLength(std::int32_t length, std::size_t needed) {
    return length >= 0 && static_cast<std::size_t>(length) >= needed ? kStatusSuccess
                                                                     : kStatusInvalidData;
}

/// Root of the controller-link class chain.
class CQellibObj {
public:
    virtual ~CQellibObj() = default;
    CQellibObj(const CQellibObj&) = delete;
    CQellibObj& operator=(const CQellibObj&) = delete;

protected:
    CQellibObj() = default;
};

/// Owns the transport and the observer hook.
class CQellibBase : public CQellibObj {
public:
    CQellibBase() = default;
    ~CQellibBase() override; // destroys the transport

    /// Installs the observer hook (null removes it); safe while other threads transact.
    virtual void SetObserver(ObserverFn observer);

    /// Takes ownership of an opened transport.  Here it only stores it and returns 0.
    virtual Status AttachInterface(std::unique_ptr<QelInterface> transport);

protected:
    [[nodiscard]] QelInterface* Transport() const { return m_Transport.get(); }
    [[nodiscard]] ObserverFn Observer() const { return m_Observer.load(); }
    /// Replaces the owned transport, destroying the old one.
    void ReplaceTransport(std::unique_ptr<QelInterface> transport);

private:
    std::unique_ptr<QelInterface> m_Transport;
    std::atomic<ObserverFn> m_Observer{nullptr};
};

/// The controller link: frames commands, runs them through the transport and turns the answers
/// into statuses and records.
///
/// One object is used by a monitor thread and by user-started operations at once: the
/// transport's lock keeps each exchange whole, and the system-information cache has a lock of its
/// own.  AttachInterface and the event cursor and cache must still be serialised by the caller.
class CQellib : public CQellibBase {
public:
    /// The event-log read position and fill state.
    struct EventCursor {
        std::int32_t lastIndex = 0;    // index of the last event read
        std::int32_t currentIndex = 0; // index last reported by the controller
        std::int32_t entries = 0;      // events in the cache
    };

    CQellib();
    ~CQellib() override;

    /// Takes ownership of an opened transport and learns what kind of controller answers: the
    /// mode (restricted for JBOD enclosures), the system information and, in normal mode, the
    /// event buffers.  Null returns 6 and changes nothing.
    Status AttachInterface(std::unique_ptr<QelInterface> transport) override;

    /// The attached transport, or null.
    virtual QelInterface* GetInterface();

    /// Runs AttachInterface's detection again over the attached transport: the mode, the
    /// system information and the event buffers, for a controller that did not answer (in
    /// full) when it was attached.  Its status as AttachInterface gives it; 17 when no
    /// transport is attached.  Callers serialise it with the event-log operations.
    Status DetectControllerAgain();
    /// The status of the controller-name read of the last attach or detection: 0 when the
    /// controller named itself, so that its mode is known.  Otherwise the link stays restricted
    /// whatever the controller is, and AttachInterface may still have returned 0.
    [[nodiscard]] Status NameReadStatus() const { return m_NameReadStatus.load(); }

    /// Command 0x23: fills the record and, on success, the system-information cache.  Null → 6.
    virtual Status GetSysInfo(_SYS_INFO* info);

    // Status queries.  Each clears the caller's record first; an empty raid set, volume set or
    // device slot gives 18 with the record left cleared.  Null records give 6.

    /// Command 0x20 [number].
    virtual Status GetRaidSetInfo(std::uint8_t number, _RAIDSET_INFO* info);
    /// Command 0x21 [number]; the extended values only when the controller announces them.
    virtual Status GetVolumeSetInfo(std::uint8_t number, _VOLUMESET_INFO* info);
    /// Command 0x22 [slot, enclosure] (enclosure 0 outside family 3).
    virtual Status GetDeviceInfoAt(std::uint8_t enclosure, std::uint8_t slot, _DEVICE_INFO* info);
    /// Command 0x22 [port, 0]; 72 on family 3, whose devices sit in enclosures.
    virtual Status GetDeviceInfo(std::uint8_t port, _DEVICE_INFO* info);
    /// Command 0x1B: one kind of hardware-monitor values into values[0..50] (word 0: count).
    /// 72 on family 3; null values or a kind outside 1..7 give 6.
    virtual Status QelGetHWMon(std::int32_t kind, std::uint16_t* values);
    /// Command 0x1B: the unparsed answer of the legacy models (port count 5) into a buffer of
    /// kHWMonRawSize bytes; *length (may be null) receives its length.
    virtual Status GetHWMonRaw(std::uint8_t* buffer, std::int32_t* length = nullptr);

    // Settings (command data as the controller expects; arguments checked before sending).

    /// Command 0x11: 1 to 40 characters.
    virtual Status SetVendor(const char* text);
    /// Command 0x12: 1 to 8 characters.
    virtual Status SetModel(const char* text);

    /// Command 0x13: the record is written only on success.  Null → 6.
    virtual Status GetControllerName(_CONTROLLER_NAME* name);

    /// 0 when the controller names itself a RAID or JBOD subsystem, 1 when it does not, or the
    /// status of the failed name read.
    virtual Status VerifySubsystem();

    /// Command 0x18: uploads a logo image of up to 7,998 bytes (63,998 on family 3) in blocks of
    /// 2,000 bytes paced 500 ms apart, or clears the logo when image is null.
    virtual Status SetLogo(const std::uint8_t* image, std::int32_t length);
    /// Command 0x1D: sets the controller clock from this host's local time, or its UTC time when
    /// utc is set (6 when the controller keeps no UTC clock).
    virtual Status SetTime(bool utc);
    /// Command 0x1E: carries an encoded SNMP message to the subsystem's agent and returns its
    /// encoded answer; the answer area must hold kDefaultAnswerArea bytes.
    virtual Status SnmpTunnel(const std::uint8_t* request, std::int32_t length,
                              std::uint8_t* answer, std::int32_t* answerLength);
    /// An SNMP get (getFlag low byte non-zero) or get-next of one object through the tunnel.
    /// componentsOut holds kSnmpMaxOidComponents; *count gives the request's components and
    /// receives the answer's.  The value (a 32-bit integer, or zero-terminated text) stays
    /// valid until the next SnmpGet on this object, so callers serialise SnmpGet on one object.
    /// A community of null sends "public"; an answer that is no SNMP message gives 2.
    virtual Status SnmpGet(const std::uint32_t* components, std::int32_t* count,
                           const char* community, std::uint32_t* componentsOut,
                           std::uint8_t* typeOut, const void** valueOut,
                           std::int32_t* valueLengthOut, std::int32_t getFlag);
    /// Command 0x32: letters and digits only, at most 15.
    virtual Status SetPassword(const char* text);
    /// Command 0x33: 0 or 1.
    virtual Status SetHostMode(std::int32_t mode);
    /// Command 0x34: 0 to 3.
    virtual Status SetRebuildPriority(std::int32_t priority);
    /// Command 0x35: on family 1 the index 0..3 is sent as 3 - index; others send it as given.
    virtual Status SetMaxAtaMode(std::int32_t mode);
    /// Command 0x39: the DHCP flag and a dotted IPv4 address.
    virtual Status SetDhcpIp(std::int32_t dhcp, const char* ip);
    /// Command 0x14: presents the subsystem password (at most 15 characters); 0 = accepted.
    virtual Status CheckPassword(const char* text);

    // The controller's event log.  These share the event cursor and cache: callers serialise
    // them (the agent's lock).

    /// Command 0x19: the controller's current event index (0 to 255).
    virtual Status PollEvent(std::int32_t* index);
    /// Reads the whole log (mode 0) or the events since the last read into the event cache;
    /// *count receives the number of events read.  72 when the link keeps no event buffers.
    virtual Status ReadEventLog(std::int32_t mode, std::int32_t* count);
    /// Copies the cached event at a position (0 = the newest read); 1 when copied, else 0.
    virtual std::int32_t GetEventRecord(std::int32_t position, _EVENT_RECORD* record);
    /// The events logged after the one the event index `lastIndex` named, oldest first, read
    /// block by block.  A block counts only when the index was the same before and after it was
    /// read, so every record is known by its own index however fast new events arrive; one that
    /// changed is read again.  *index receives the index of the newest event taken: all that
    /// were new when the read began, or fewer when the log kept moving for all of its rounds
    /// (the rest are new at the next read).  Empty records are left out.  72 when the link
    /// keeps no event buffers; a failed exchange returns its status with *index = lastIndex.
    virtual Status ReadEventsAfter(std::int32_t lastIndex, std::vector<_EVENT_RECORD>* events,
                                   std::int32_t* index);
    /// The event-log capacity the controller announced when the event buffers were made (0
    /// without them); only the newest kMaxReadableEvents of a larger log can be read.
    [[nodiscard]] std::uint32_t EventLogCapacity() const { return m_EventCapacity; }
    /// Command 0x24: clears the controller's log and the cursor.
    virtual Status ClearEvents();

    /// Command 0x50: a raid set of the devices in the mask, named (space-padded) or unnamed.
    virtual Status CreateRaidSet(std::uint32_t deviceMask, const char* name);
    /// Command 0x60: a volume set as the definition describes.
    virtual Status CreateVolumeSet(const _VOLUMESET_CAP* definition, std::int32_t flag);

    // Configuration getters: each reads its configuration items and fills the fields whose item
    // delivered data, leaving the others pre-filled; the status is that of the last item read.

    virtual Status GetEthernetConfig(EthernetConfig* config);
    virtual Status GetSystemConfig(SystemConfig* config);

    // Enclosures (family 3 only; 72 elsewhere).

    /// Command 0x1B [enclosure, 0].
    virtual Status GetEnclosureInfo(std::uint8_t enclosure, _ENCLOSURE_INFO* info);
    /// Command 0x1B [enclosure, 1, page]: pages 0 (slot names) to 4; 12 when the answer is
    /// larger than size.
    virtual Status GetEnclosurePage(std::uint8_t enclosure, std::uint8_t page, std::uint8_t* buffer,
                                    std::int32_t size);
    /// The enclosure's sensors with their names and readings, and its battery.
    virtual Status GetEnclosureHWMon(std::uint8_t enclosure, _ENCLOSURE_HWMON* hwmon);

    virtual Status GetMailConfig(MailConfig* config);
    virtual Status GetSnmpConfig(SnmpConfig* config);
    virtual Status GetNtpConfig(NtpConfig* config);

    /// Every device slot (empty ones included, at most kMaxDeviceEntries).
    virtual Status GetDeviceList(DeviceList* list);
    /// Every existing raid set.
    virtual Status GetRaidSetList(RaidSetList* list);
    /// Every existing volume set (at most kMaxVolumeSetEntries).
    virtual Status GetVolumeSetList(VolumeSetList* list);

    /// Sends one command with its data and gathers the answer.  The answer data (without frame)
    /// goes to answer when it fits; *answerLength (may be null) receives its length even when it
    /// does not (status 12).  Null data with a non-zero length sends zero bytes.  A one-byte
    /// status-letter answer becomes its status.  Never retries; never writes past the capacity.
    Status Transact(std::uint8_t command, const std::uint8_t* data, std::int32_t dataLength,
                    std::uint8_t* answer, std::int32_t answerCapacity, std::int32_t* answerLength);

    /// True when the mode allows the command byte.
    [[nodiscard]] bool IsCommandAllowed(std::uint8_t command) const;

    /// Command 0x1C: a S.M.A.R.T. or read/write test request to one device.  What out receives
    /// depends on the sub-code (0, 1: 512 bytes; 10: 32 bits; 16, 17: 16 bits; 18:
    /// SmartTestResult); sub-codes 4, 8 and 9 return 1 when the device reported a set flag.
    Status SmartCommand(std::int32_t subCode, std::int32_t device, std::int32_t value, void* out);

    // Configuration memory.

    /// The controller's configuration layout 0 to 3, or -1 when it has no configuration memory
    /// access.  Asks the controller's name on every call; the layout is learnt once per attach.
    std::int32_t GetConfigLayout();
    /// Reads 512-byte blocks so that block k lands at buffer offset k × 512: the blocks of the
    /// range (offset, size) when one is given, else until the memory or the buffer ends.
    Status ReadConfigArea(std::uint8_t* buffer, std::int32_t length,
                          const ConfigRange* range = nullptr);
    /// Reads one item; *length is 0 until it succeeds, then the item's size.
    Status ReadConfigItem(std::int32_t id, std::uint8_t* out, std::int32_t capacity,
                          std::int32_t* length, const ConfigItemOverride* override = nullptr);
    /// Writes one item (length at most its size); only the offset flags of an override count.
    Status WriteConfigItem(std::int32_t id, const std::uint8_t* data, std::int32_t length,
                           const ConfigItemOverride* override = nullptr);

    /// Replaces the pause used between paced requests (null restores the real one).
    void SetSleepFunction(SleepFn sleep);

    /// How many exchanges in a row, made by any thread over this link, ended without an answer
    /// (IsTransportFailure); 0 again with the first exchange that is answered.
    [[nodiscard]] std::int32_t UnansweredInARow() const { return m_Unanswered.load(); }

    /// When the last exchange over this link ended, whatever its result, made by any thread; the
    /// clock's epoch before the first.  Each exchange ends within its time-out, so a thread
    /// whose exchanges keep ending is working, however long its whole task takes.
    [[nodiscard]] std::chrono::steady_clock::time_point LastExchangeEnd() const {
        return std::chrono::steady_clock::time_point(
            std::chrono::steady_clock::duration(m_LastExchangeEnd.load()));
    }

    /// True while the controller is taken for a JBOD enclosure that answers only its identity.
    [[nodiscard]] bool IsRestricted() const { return Mode() == kModeRestricted; }

    /// A copy of the system information of the last successful GetSysInfo (zeros before).
    [[nodiscard]] _SYS_INFO CachedSysInfo() const;
    /// A copy of the controller-name record the last attach or detection read; zeros when
    /// NameReadStatus() is not 0.
    [[nodiscard]] _CONTROLLER_NAME CachedControllerName() const;

protected:
    [[nodiscard]] std::int32_t Mode() const { return m_Mode.load(); }

    /// The event cursor; callers serialise access (the agent's lock).
    [[nodiscard]] EventCursor& Cursor() { return m_EventCursor; }
    /// The 512-byte block buffer, or null when no event buffers exist.
    [[nodiscard]] std::uint8_t* EventBlockBuffer() { return m_EventBlock.get(); }
    /// The event cache of (capacity / 16) × 512 bytes, capacity held to kMaxReadableEvents, or
    /// null when no event buffers exist.
    [[nodiscard]] std::uint8_t* EventCache() { return m_EventCache.get(); }
    [[nodiscard]] std::size_t EventCacheBytes() const { return m_EventCacheBytes; }
    [[nodiscard]] bool HasEventBuffers() const { return m_EventBlock != nullptr; }
    /// The events of the log that can be read and cached: its capacity as learnt when the
    /// buffers were made, at most kMaxReadableEvents.  A later answer does not change it.
    [[nodiscard]] std::int32_t ReadableEvents() const;
    /// The range of the event index: kEventIndexRange, or the capacity when that is smaller.
    [[nodiscard]] std::int32_t EventIndexRange() const;

    /// The transport's largest datagram, at least 8.
    [[nodiscard]] std::int32_t LargestDatagram() const { return m_LargestDatagram; }

    /// Configuration memory layout, -1 until it is determined.
    [[nodiscard]] std::int32_t ConfigLayout() const { return m_ConfigLayout.load(); }
    void SetConfigLayout(std::int32_t layout) { m_ConfigLayout.store(layout); }

    /// Command 0x1F map request (sub-code 4, 5 or 6) into a kDefaultAnswerArea-byte area.
    Status ReadConfigMap(std::uint8_t subCode, std::uint8_t* area);
    void Sleep(std::int32_t milliseconds) const;

private:
    Status DetectController();
    void ReleaseEventBuffers();
    Status AllocateEventBuffers(std::uint32_t eventLogCapacity);

    // Guards m_SysInfo and m_ControllerName only: GetSysInfo may run on several threads at once.
    mutable std::mutex m_SysInfoLock;
    _SYS_INFO m_SysInfo{};
    _CONTROLLER_NAME m_ControllerName{};

    std::atomic<std::int32_t> m_Mode{kModeNormal};
    std::atomic<Status> m_NameReadStatus{kStatusNoInterface};
    EventCursor m_EventCursor;
    std::unique_ptr<std::uint8_t[]> m_EventBlock;
    std::unique_ptr<std::uint8_t[]> m_EventCache;
    std::size_t m_EventCacheBytes = 0;
    std::uint32_t m_EventCapacity = 0; // as the controller announced it when the buffers were made
    std::int32_t m_LargestDatagram = 0;
    std::atomic<std::int32_t> m_ConfigLayout{-1};
    std::atomic<std::int32_t> m_Unanswered{0};                        // see UnansweredInARow
    std::atomic<std::chrono::steady_clock::rep> m_LastExchangeEnd{0}; // see LastExchangeEnd
    std::atomic<SleepFn> m_Sleep{nullptr};
    // The value of the last SnmpGet, handed out by pointer.
    std::vector<std::uint8_t> m_SnmpValue;
};

/// Adds the S.M.A.R.T. operations.
class CQellibSMART : public CQellib {};

/// Adds the fibre channel operations; the application's per-subsystem object derives from it.
class CQellibALL : public CQellibSMART {
public:
    /// The fibre channel settings of host channel 0..3 and its world wide port name.
    virtual Status GetFibreChannelInfo(std::int32_t channel, FibreChannelInfo* info);
};

} // namespace raidmon::link
