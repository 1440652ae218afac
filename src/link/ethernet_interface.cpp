#include "link/ethernet_interface.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstring>
#include <memory>
#include <new>

#include "link/frame.h"
#include "link/scratch_area.h"
#include "platform/clock.h"

namespace raidmon::link {
namespace {

constexpr std::uint8_t kCmdConfigMemory = 0x1F;
constexpr std::uint8_t kCmdNoAnswer = 0x36;
constexpr std::int32_t kLongBudgetMs = 60000;
constexpr std::int32_t kProbeAnswerArea = 1024;
// Longest time-out taken in milliseconds without overflowing them (about 24 days); no setting
// comes near it, but the field is public state.
constexpr std::int32_t kLongestTimeoutSeconds = INT32_MAX / 1000;

using Clock = std::chrono::steady_clock;

std::int32_t TimeoutMs(std::int32_t timeoutSeconds) {
    return std::clamp(timeoutSeconds, std::int32_t{0}, kLongestTimeoutSeconds) * 1000;
}

// Whether a datagram may be the first of an answer frame, as far as the frame-length function
// can tell from its first bytes.  It is asked about a copy: it may rewrite what it inspects, and
// the gathering asks it again about the real bytes.
bool CanStartFrame(const _XFER_DESC& xfer, const std::uint8_t* bytes, std::int32_t count) {
    if (xfer.frameLength == nullptr) {
        return true;
    }
    std::uint8_t head[16];
    const std::int32_t n = std::min<std::int32_t>(count, sizeof head);
    std::memcpy(head, bytes, static_cast<std::size_t>(n));
    return xfer.frameLength(head, n) >= -1;
}

} // namespace

std::int32_t ExchangeBudgetMs(const std::uint8_t* request, std::int32_t length,
                              std::int32_t timeoutSeconds) {
    auto byteAt = [&](std::int32_t offset) -> std::uint8_t {
        return request != nullptr && offset < length ? request[offset] : 0;
    };
    const std::uint8_t command = byteAt(kFramePayloadOffset);
    if (command == kCmdConfigMemory && byteAt(15) == 0) {
        return kLongBudgetMs;
    }
    if (command == kCmdNoAnswer) {
        return 0;
    }
    return TimeoutMs(timeoutSeconds);
}

std::int32_t GatherAnswerFrame(const _XFER_DESC& xfer, std::uint8_t* area, std::int32_t gathered,
                               std::int32_t& expected) {
    if (expected < 0) {
        const std::int32_t length =
            xfer.frameLength != nullptr ? xfer.frameLength(area, gathered) : gathered;
        if (length == -1) {
            // A header still incomplete in a full area can never be completed.
            return gathered >= kAssemblyAreaSize ? kXferAnswerTooLarge : kFrameIncomplete;
        }
        if (length < 0) {
            return gathered;
        }
        if (length > kAssemblyAreaSize) {
            return kXferAnswerTooLarge;
        }
        expected = length;
    }
    if (gathered < expected) {
        return kFrameIncomplete;
    }
    if (gathered > xfer.answerCapacity || xfer.answer == nullptr) {
        return 0;
    }
    std::memcpy(xfer.answer, area, static_cast<std::size_t>(gathered));
    return gathered;
}

EthernetInterface::EthernetInterface() {
    timeoutSeconds = 5;
}

EthernetInterface::~EthernetInterface() {
    m_Socket.Close();
}

bool EthernetInterface::Open(const char* ip, std::uint16_t port) {
    std::scoped_lock lock(m_Lock);
    m_Socket.Close();
    std::uint32_t address = 0;
    if (!platform::ParseIpv4(ip, &address)) {
        return false;
    }
    m_Remote = platform::Ipv4Endpoint{address, port};
    if (!m_Socket.Open()) {
        return false;
    }
    // A probe that could not be sent (no route to the address) gets no answer: waiting the
    // whole time-out for one would only hold up the caller.
    if (m_Socket.SendTo(m_Remote, kProbeFrame, sizeof kProbeFrame) < 0) {
        return false;
    }
    bool aborted = false;
    if (WaitForDatagram(TimeoutMs(timeoutSeconds.load()), &aborted) != 1) {
        return false;
    }
    std::uint8_t answer[kProbeAnswerArea];
    _XFER_DESC probe;
    probe.answer = answer;
    probe.answerCapacity = sizeof answer;
    return Receive(&probe) > 0;
}

int EthernetInterface::WaitForDatagram(int waitMs, bool* aborted) {
    *aborted = false;
    if (!HasAbortCheck()) {
        return m_Socket.WaitReadable(waitMs);
    }
    const auto end = Clock::now() + std::chrono::milliseconds(waitMs);
    for (;;) {
        if (ShouldAbort()) {
            *aborted = true;
            return 0;
        }
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(end - Clock::now()).count();
        const int step = static_cast<int>(std::clamp<decltype(left)>(left, 0, kAbortCheckMs));
        const int ready = m_Socket.WaitReadable(step);
        if (ready != 0 || left <= step) {
            return ready;
        }
    }
}

int EthernetInterface::GetHandle() {
    return m_Socket.Handle();
}

std::int32_t EthernetInterface::Send(_XFER_DESC* xfer) {
    if (xfer == nullptr || xfer->request == nullptr || xfer->requestLength < 0) {
        return -1;
    }
    return m_Socket.SendTo(m_Remote, xfer->request, static_cast<std::size_t>(xfer->requestLength));
}

std::int32_t EthernetInterface::Receive(_XFER_DESC* xfer) {
    const int ready = m_Socket.WaitReadable(0);
    if (ready <= 0) {
        return ready;
    }
    platform::Ipv4Endpoint from;
    const int length = m_Socket.PeekLength(&from);
    if (length < 0) {
        return -1;
    }
    // The controller answers from the address and port it was asked on; a datagram from any
    // other port of that host is not its answer.
    const bool fromRemote = from.address == m_Remote.address && from.port == m_Remote.port;
    const std::int32_t capacity = xfer != nullptr && xfer->answer != nullptr
                                      ? std::max(xfer->answerCapacity, std::int32_t{0})
                                      : 0;
    if (length == 0 || length > capacity) {
        // Taken off the socket either way: left there, an empty or oversized datagram would be
        // found again by every later poll and block the answers behind it.  Only an oversized
        // one from the controller is an error; from anyone else it is dropped like any stray.
        m_Socket.ReceiveFrom(nullptr, 0, nullptr);
        return length > capacity && fromRemote ? -1 : 0;
    }
    const int read = m_Socket.ReceiveFrom(xfer->answer, static_cast<std::size_t>(length), &from);
    if (read < 0) {
        return -1;
    }
    if (from.address != m_Remote.address || from.port != m_Remote.port) {
        return 0;
    }
    return read;
}

void EthernetInterface::DiscardWaitingDatagrams() {
    while (m_Socket.WaitReadable(0) == 1) {
        if (m_Socket.ReceiveFrom(nullptr, 0, nullptr) < 0) {
            return;
        }
    }
}

std::int32_t EthernetInterface::Exchange(_XFER_DESC* xfer) {
    Lock();
    const std::int32_t result = ExchangeLocked(xfer);
    Unlock();
    return result;
}

std::int32_t EthernetInterface::ExchangeLocked(_XFER_DESC* xfer) {
    if (xfer == nullptr || xfer->request == nullptr || xfer->requestLength <= 0 ||
        !m_Socket.IsOpen()) {
        return kXferSendTimeout;
    }
    const std::int32_t budget =
        ExchangeBudgetMs(xfer->request, xfer->requestLength, timeoutSeconds.load()) / kPollStepMs;

    // A late answer of an earlier, timed-out exchange (or of the probe) must not be taken for
    // the answer of this one.
    DiscardWaitingDatagrams();

    // The send budget is time, like the answer's: each failed attempt costs the pause after
    // the send and a poll step, so counting attempts instead would stretch an unsendable
    // request (no route to the controller) to eleven times the time-out.
    const auto sendLimit = std::chrono::milliseconds(kPollStepMs) * budget;
    auto sendEnd = Clock::now() + sendLimit;
    std::int32_t sent = 0;
    while (sent < xfer->requestLength) {
        if (ShouldAbort()) {
            return kXferAborted;
        }
        _XFER_DESC part = *xfer;
        part.request = xfer->request + sent;
        part.requestLength = std::min(xfer->requestLength - sent, MaxDatagram());
        const std::int32_t count = Send(&part);
        const SleepFn sleep = m_Sleep.load();
        (sleep != nullptr ? sleep : &platform::SleepMs)(kSendPauseMs);
        if (count > 0) {
            sent += count;
            sendEnd = Clock::now() + sendLimit;
            continue;
        }
        platform::SleepMs(kPollStepMs);
        if (Clock::now() >= sendEnd) {
            return kXferSendTimeout;
        }
    }

    ScratchArea area(ScratchArea::Slot::Assembly);
    if (area.Data() == nullptr) {
        return kXferOutOfMemory;
    }
    std::int32_t gathered = 0;
    std::int32_t expected = -1;
    // The budget counts empty polls of kPollStepMs, the last one included: a silent controller
    // ends the exchange (budget + 1) steps after the request went out.  The same limit holds
    // for the whole answer, not for the silence between its datagrams: a peer that sends a
    // header announcing a long frame and then one byte now and then would otherwise hold the
    // exchange, the transport's lock and whoever waits for it for as long as it likes.  Rather
    // than waking up for every step, wait on the socket until that moment: an answer is taken
    // the moment it arrives, a silent controller costs a single wait, and stray datagrams
    // (dropped by Receive) neither shorten nor lengthen the limit.
    const auto answerEnd = Clock::now() + std::chrono::milliseconds(kPollStepMs) * (budget + 1);
    bool mayBeWaiting = true; // false after a wait that ended with nothing to read
    for (;;) {
        std::int32_t count = 0;
        if (mayBeWaiting) {
            _XFER_DESC part = *xfer;
            part.answer = area.Data() + gathered;
            part.answerCapacity = std::min(MaxDatagram(), kAssemblyAreaSize - gathered);
            // Receive may leave bytes in the whole part it was offered, a dropped stray
            // datagram included.
            area.MarkWritten(gathered + part.answerCapacity);
            count = Receive(&part);
            if (count < 0) {
                return kXferReceiveError;
            }
            if (count > 0 && gathered == 0 && !CanStartFrame(*xfer, area.Data(), count)) {
                // Bytes that cannot start an answer frame, before any of it came, are the tail
                // of an earlier answer still on its way (one the controller sends slowly, or
                // one of an exchange that gave up): not this request's answer, and no reason
                // to give up on it before the time is up.
                count = 0;
            }
        }
        if (count == 0) {
            const auto now = Clock::now();
            if (now >= answerEnd) {
                return kXferNoAnswer;
            }
            const auto wait = std::chrono::ceil<std::chrono::milliseconds>(answerEnd - now);
            bool aborted = false;
            mayBeWaiting = WaitForDatagram(static_cast<int>(wait.count()), &aborted) != 0;
            if (aborted) {
                return kXferAborted;
            }
            continue;
        }
        gathered += count;
        const std::int32_t result = GatherAnswerFrame(*xfer, area.Data(), gathered, expected);
        if (result != kFrameIncomplete) {
            return result;
        }
        if (Clock::now() >= answerEnd) {
            return kXferNoAnswer;
        }
    }
}

} // namespace raidmon::link
