#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>

#include "link/qel_interface.h"
#include "link/records.h"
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

/// Answer area of an operation unless it says otherwise.
inline constexpr std::int32_t kDefaultAnswerArea = 2048;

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

    /// Command 0x23: fills the record and, on success, the system-information cache.  Null → 6.
    virtual Status GetSysInfo(_SYS_INFO* info);

    /// Command 0x13: the record is written only on success.  Null → 6.
    virtual Status GetControllerName(_CONTROLLER_NAME* name);

    /// 0 when the controller names itself a RAID or JBOD subsystem, 1 when it does not, or the
    /// status of the failed name read.
    virtual Status VerifySubsystem();

    /// Sends one command with its data and gathers the answer.  The answer data (without frame)
    /// goes to answer when it fits; *answerLength (may be null) receives its length even when it
    /// does not (status 12).  Null data with a non-zero length sends zero bytes.  A one-byte
    /// status-letter answer becomes its status.  Never retries; never writes past the capacity.
    Status Transact(std::uint8_t command, const std::uint8_t* data, std::int32_t dataLength,
                    std::uint8_t* answer, std::int32_t answerCapacity, std::int32_t* answerLength);

    /// True when the mode allows the command byte.
    [[nodiscard]] bool IsCommandAllowed(std::uint8_t command) const;

protected:
    /// A copy of the system information of the last successful GetSysInfo (zeros before).
    [[nodiscard]] _SYS_INFO CachedSysInfo() const;
    [[nodiscard]] std::int32_t Mode() const { return m_Mode.load(); }
    [[nodiscard]] bool IsRestricted() const { return Mode() == kModeRestricted; }

    /// The event cursor; callers serialise access (the agent's lock).
    [[nodiscard]] EventCursor& Cursor() { return m_EventCursor; }
    /// The 512-byte block buffer, or null when no event buffers exist.
    [[nodiscard]] std::uint8_t* EventBlockBuffer() { return m_EventBlock.get(); }
    /// The event cache of (capacity / 16) × 512 bytes, or null when no event buffers exist.
    [[nodiscard]] std::uint8_t* EventCache() { return m_EventCache.get(); }
    [[nodiscard]] std::size_t EventCacheBytes() const { return m_EventCacheBytes; }
    [[nodiscard]] bool HasEventBuffers() const { return m_EventBlock != nullptr; }

    /// The transport's largest datagram, at least 8.
    [[nodiscard]] std::int32_t LargestDatagram() const { return m_LargestDatagram; }

    /// Configuration memory layout, -1 until it is determined.
    [[nodiscard]] std::int32_t ConfigLayout() const { return m_ConfigLayout.load(); }
    void SetConfigLayout(std::int32_t layout) { m_ConfigLayout.store(layout); }

private:
    void ReleaseEventBuffers();
    Status AllocateEventBuffers(std::uint32_t eventLogCapacity);

    // Guards m_SysInfo only: GetSysInfo may run on several threads at once.
    mutable std::mutex m_SysInfoLock;
    _SYS_INFO m_SysInfo{};

    std::atomic<std::int32_t> m_Mode{kModeNormal};
    EventCursor m_EventCursor;
    std::unique_ptr<std::uint8_t[]> m_EventBlock;
    std::unique_ptr<std::uint8_t[]> m_EventCache;
    std::size_t m_EventCacheBytes = 0;
    std::int32_t m_LargestDatagram = 0;
    std::atomic<std::int32_t> m_ConfigLayout{-1};
};

/// Adds the S.M.A.R.T. operations.
class CQellibSMART : public CQellib {};

/// Adds the fibre channel operations; the application's per-subsystem object derives from it.
class CQellibALL : public CQellibSMART {};

} // namespace raidmon::link
