#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "link/qel_interface.h"
#include "platform/udp_socket.h"

namespace raidmon::link {

/// Largest datagram the transport sends or accepts while gathering an answer.
inline constexpr std::int32_t kMaxDatagram = 1400;
/// Pause after every request datagram; controllers need it before they answer.
inline constexpr int kSendPauseMs = 100;
/// One poll step of the answer time budget.
inline constexpr int kPollStepMs = 10;
/// How often a waiting exchange asks the abort check, when one is set.
inline constexpr int kAbortCheckMs = 100;

/// The time limit of one exchange's answer in milliseconds, counted from the end of the
/// request: 60 s for a configuration-memory command
/// (0x1F) whose byte 15 is 0, none for command 0x36, else the time-out.  Bytes the request does
/// not have count as 0.
[[nodiscard]] std::int32_t ExchangeBudgetMs(const std::uint8_t* request, std::int32_t length,
                                            std::int32_t timeoutSeconds);

/// Returned by GatherAnswerFrame while more datagrams belong to the answer frame.
inline constexpr std::int32_t kFrameIncomplete = -1;

/// The gathering of one answer frame from its datagrams, free of any I/O, for every transport
/// that takes answers in datagrams.  `area` holds the `gathered` bytes received so far (at most
/// kAssemblyAreaSize; the frame-length function may rewrite them); `expected` starts at -1 and
/// keeps the frame's length once the header has shown it.  kFrameIncomplete while the frame
/// needs more bytes; otherwise the exchange's result: the frame's length with the frame copied
/// to the answer area, 0 when it does not fit there, kXferAnswerTooLarge when it would outgrow
/// the assembly area, or, when the bytes cannot start an answer frame, the count gathered with
/// nothing copied.
[[nodiscard]] std::int32_t GatherAnswerFrame(const _XFER_DESC& xfer, std::uint8_t* area,
                                             std::int32_t gathered, std::int32_t& expected);

/// The UDP transport to one controller.
///
/// Exchange holds the transport's lock from its first send to its last receive, so exchanges of
/// different threads never interleave on the wire.  Send and Receive take no lock.
class EthernetInterface : public QelInterface {
public:
    EthernetInterface();
    ~EthernetInterface() override;

    /// Opens a fresh UDP socket for the controller at ip:port (replacing any earlier one) and
    /// sends the single-controller probe.  True when the probe was answered within
    /// timeoutSeconds; false otherwise, or when the address is not a dotted IPv4 address or the
    /// socket cannot be bound.  The socket stays usable when the probe went unanswered.
    bool Open(const char* ip, std::uint16_t port);

    std::int32_t Send(_XFER_DESC* xfer) override;
    std::int32_t Receive(_XFER_DESC* xfer) override;
    /// Sends the request in datagrams of at most kMaxDatagram bytes, pausing kSendPauseMs after
    /// each, then gathers the answer frame.  The answer's length (0 when it exceeds the answer
    /// capacity), kXferReceiveError, kXferNoAnswer, kXferSendTimeout, kXferAnswerTooLarge or
    /// kXferOutOfMemory; kXferAborted as soon as the abort check asks to give up.  Datagrams
    /// waiting before the request goes out are stale answers of earlier exchanges and are
    /// discarded, and so are datagrams that cannot start an answer frame before its first
    /// bytes came.  The whole answer must arrive within ExchangeBudgetMs of the request: a peer
    /// that sends it slowly, however steadily, gets kXferNoAnswer.
    std::int32_t Exchange(_XFER_DESC* xfer) override;
    std::int32_t MaxDatagram() override { return kMaxDatagram; }
    /// The pause after each request datagram goes through `sleep` (milliseconds); tests against
    /// the in-process simulator pass one that returns at once.
    void SetSleepFunction(SleepFn sleep) { m_Sleep = sleep; }
    int GetHandle() override;
    void Lock() override { m_Lock.lock(); }
    void Unlock() override { m_Lock.unlock(); }

private:
    std::int32_t ExchangeLocked(_XFER_DESC* xfer);
    /// Waits up to waitMs for a datagram, as the socket's WaitReadable does; with an abort check
    /// set, in slices of kAbortCheckMs, ending with 0 and *aborted set once it asks to give up.
    int WaitForDatagram(int waitMs, bool* aborted);
    void DiscardWaitingDatagrams();

    // Held for a whole exchange and for Open; recursive so that a caller holding Lock() may
    // still run an exchange.
    std::recursive_mutex m_Lock;
    platform::UdpSocket m_Socket;
    platform::Ipv4Endpoint m_Remote;
    std::atomic<SleepFn> m_Sleep{nullptr}; // null: platform::SleepMs
};

} // namespace raidmon::link
