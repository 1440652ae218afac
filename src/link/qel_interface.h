#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <utility>

namespace raidmon::link {

/// Tells the transport how long the answer frame is, from the bytes gathered so far: the total
/// length once the header shows it, -1 while more bytes are needed, any other negative value
/// when the bytes cannot start an answer frame.  It may rewrite bytes it has inspected.
using FrameLengthFn = std::int32_t (*)(std::uint8_t* bytes, std::int32_t count);

/// Pauses the calling thread; replaceable so that tests of paced commands and transports never
/// sleep.
using SleepFn = void (*)(std::int32_t milliseconds);

/// One request/answer exchange, as handed to Send, Receive and Exchange.
struct _XFER_DESC {
    const std::uint8_t* request = nullptr; // request frame sent by Send/Exchange
    std::int32_t requestLength = 0;        // bytes
    std::uint8_t* answer = nullptr;        // where Receive/Exchange put what they read
    std::int32_t answerCapacity = 0;       // bytes the answer area holds
    FrameLengthFn frameLength = nullptr;   // used by Exchange only
    std::int32_t result = 0;               // Exchange's result, filled in for the observer
};

// Exchange results besides a length (0 or more).
inline constexpr std::int32_t kXferReceiveError = -2;   // socket error while receiving
inline constexpr std::int32_t kXferWriteError = -3;     // not produced by EthernetInterface
inline constexpr std::int32_t kXferSendAgain = -4;      // the transport asks for a re-send
inline constexpr std::int32_t kXferWriteAborted = -5;   // not produced by EthernetInterface
inline constexpr std::int32_t kXferAnswerTooLarge = -6; // would outgrow the assembly area
inline constexpr std::int32_t kXferNoAnswer = -7;       // silence for the whole budget
inline constexpr std::int32_t kXferSendTimeout = -8;    // request not sent within the budget
inline constexpr std::int32_t kXferAborted = -9;        // the abort check asked to give up
inline constexpr std::int32_t kXferOutOfMemory = -10;   // the assembly area was not allocated

/// The transport that moves one request frame to a controller and gathers its answer frame.
class QelInterface {
public:
    QelInterface() = default;
    virtual ~QelInterface() = default;
    QelInterface(const QelInterface&) = delete;
    QelInterface& operator=(const QelInterface&) = delete;

    /// Sends the request as one datagram; the count sent, or -1.
    virtual std::int32_t Send(_XFER_DESC* xfer) = 0;
    /// Never waits: the length of one datagram read, 0 when none is waiting, -1 on error.
    virtual std::int32_t Receive(_XFER_DESC* xfer) = 0;
    /// One whole request/answer exchange: the answer frame's length, or a kXfer result.
    virtual std::int32_t Exchange(_XFER_DESC* xfer) = 0;
    virtual std::int32_t MaxDatagram() = 0;
    virtual int GetHandle() = 0;
    virtual void Lock() {}
    virtual void Unlock() {}
    virtual std::int32_t IsAvailable() { return 1; }
    virtual std::int32_t GetTransportKind() { return 0; }

    /// Asked while an exchange (or the probe of an open) waits: once it returns true, the wait
    /// ends at once and the exchange gives kXferAborted without sending anything more.  Empty
    /// (the default): every wait runs its whole time.  Set it only while no exchange runs on
    /// the transport.
    void SetAbortCheck(std::function<bool()> check) { m_AbortCheck = std::move(check); }

    /// Answer time-out in seconds.  The application may change it between exchanges from any
    /// thread; an exchange reads it once at its start.
    std::atomic<std::int32_t> timeoutSeconds{10};

protected:
    [[nodiscard]] bool HasAbortCheck() const { return static_cast<bool>(m_AbortCheck); }
    /// Whether the abort check asks to give up.
    [[nodiscard]] bool ShouldAbort() const { return m_AbortCheck && m_AbortCheck(); }

private:
    std::function<bool()> m_AbortCheck;
};

} // namespace raidmon::link
