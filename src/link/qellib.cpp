#include "link/qellib.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <string_view>

#include "link/frame.h"
#include "link/scratch_area.h"

namespace raidmon::link {
namespace {

constexpr std::uint8_t kCmdGetControllerName = 0x13;
constexpr std::uint8_t kCmdPollEvent = 0x19;
constexpr std::uint8_t kCmdHardwareMonitor = 0x1B;
constexpr std::uint8_t kEnclosureBattery = 3;
constexpr std::uint8_t kCmdGetSysInfo = 0x23;
// Answered with nothing; its exchange does not wait for an answer.
constexpr std::uint8_t kCmdNoAnswer = 0x36;

// The only commands a JBOD enclosure accepts.
constexpr std::uint8_t kRestrictedCommands[] = {0x10, 0x11, 0x12, 0x13, 0x15,
                                                0x17, 0x23, 0x32, 0xEE, 0xEF};

// The event poll and the battery request answer one data byte (an event index, a charge in
// percent) that may fall into the status-letter range: it is their value, never a status.
bool AnswersOneValueByte(std::uint8_t command, const std::uint8_t* data, std::int32_t length) {
    if (command == kCmdPollEvent) {
        return true;
    }
    return command == kCmdHardwareMonitor && data != nullptr && length == 3 &&
           data[1] == kEnclosureBattery && data[2] == 0;
}

bool NameStartsWith(const _CONTROLLER_NAME& name, std::string_view prefix) {
    return prefix.size() <= sizeof name && std::memcmp(&name, prefix.data(), prefix.size()) == 0;
}

// Status of an exchange that ended without a length.
Status StatusOfTransportResult(std::uint8_t command, std::int32_t result) {
    switch (result) {
    case kXferReceiveError:
        return kStatusReadFailed;
    case kXferWriteError:
    case kXferWriteAborted:
        return kStatusWriteFailed;
    case kXferNoAnswer:
        // The exchange of this command gives up at the first empty poll by design: silence is
        // the expected outcome, not a failure.
        return command == kCmdNoAnswer ? kStatusSuccess : kStatusNoAnswer;
    case kXferSendTimeout:
        return kStatusSendTimeout;
    case kXferAborted:
        return kStatusTransportAborted;
    default:
        return kStatusTransportOther;
    }
}

} // namespace

CQellibBase::~CQellibBase() = default;

void CQellibBase::SetObserver(ObserverFn observer) {
    m_Observer.store(observer);
}

Status CQellibBase::AttachInterface(std::unique_ptr<QelInterface> transport) {
    ReplaceTransport(std::move(transport));
    return kStatusSuccess;
}

void CQellibBase::ReplaceTransport(std::unique_ptr<QelInterface> transport) {
    m_Transport = std::move(transport);
}

CQellib::CQellib() = default;

CQellib::~CQellib() = default;

QelInterface* CQellib::GetInterface() {
    return Transport();
}

bool CQellib::IsCommandAllowed(std::uint8_t command) const {
    if (Mode() != kModeRestricted) {
        return true;
    }
    return std::find(std::begin(kRestrictedCommands), std::end(kRestrictedCommands), command) !=
           std::end(kRestrictedCommands);
}

Status CQellib::Transact(std::uint8_t command, const std::uint8_t* data, std::int32_t dataLength,
                         std::uint8_t* answer, std::int32_t answerCapacity,
                         std::int32_t* answerLength) {
    QelInterface* transport = Transport();
    if (transport == nullptr) {
        return kStatusNoInterface;
    }
    if (!IsCommandAllowed(command)) {
        return kStatusUnsupportedCommand;
    }
    if (dataLength < 0 || dataLength > kMaxRequestData || answerCapacity < 0 ||
        (answer == nullptr && answerCapacity > 0)) {
        return kStatusBadParameter;
    }
    ScratchArea request(ScratchArea::Slot::Request);
    ScratchArea gathered(ScratchArea::Slot::Answer);
    if (request.Data() == nullptr || gathered.Data() == nullptr) {
        return kStatusTransportOther;
    }
    if (answerLength != nullptr) {
        *answerLength = 0;
    }

    _XFER_DESC xfer;
    std::int32_t result = 0;
    do {
        xfer.request = request.Data();
        xfer.requestLength =
            BuildRequestFrame(command, data, dataLength, request.Data(), kAssemblyAreaSize);
        request.MarkWritten(xfer.requestLength);
        xfer.answer = gathered.Data();
        xfer.answerCapacity = kAssemblyAreaSize;
        xfer.frameLength = &ControllerFrameLength;
        result = transport->Exchange(&xfer);
        // A transport writes the answer area only with a frame it delivers; after any other
        // result the whole area is cleared to be safe.
        gathered.MarkWritten(result > 0 ? result : -1);
    } while (result == kXferSendAgain);
    xfer.result = result;
    m_LastExchangeEnd.store(std::chrono::steady_clock::now().time_since_epoch().count());

    Status status = kStatusSuccess;
    const std::uint8_t* frame = gathered.Data();
    if (result < 0) {
        status = StatusOfTransportResult(command, result);
    } else if (result < kFrameOverhead) {
        status = kStatusReadFailed;
    } else if (!IsValidAnswerFrame(frame, std::min(result, kAssemblyAreaSize))) {
        status = command == kCmdNoAnswer ? kStatusSuccess : kStatusInvalidData;
    } else if (result == kFrameOverhead + 1 && !AnswersOneValueByte(command, data, dataLength) &&
               frame[kFramePayloadOffset] >= 'A' && frame[kFramePayloadOffset] <= 'T') {
        // A one-byte answer in the letter range is the controller's status.
        const std::uint8_t letter = frame[kFramePayloadOffset];
        status = letter == 'A'   ? kStatusSuccess
                 : letter == 'M' ? kStatusPasswordRequired
                                 : Status{letter};
    } else {
        const std::int32_t length = result - kFrameOverhead;
        if (answerLength != nullptr) {
            *answerLength = length;
        }
        if (length > answerCapacity) {
            status = kStatusBufferTooSmall;
        } else if (length > 0) {
            std::memcpy(answer, frame + kFramePayloadOffset, static_cast<std::size_t>(length));
        }
    }

    // Whoever made it, every exchange tells whether the controller still answers.
    if (IsTransportFailure(status)) {
        std::int32_t unanswered = m_Unanswered.load();
        while (unanswered < INT32_MAX &&
               !m_Unanswered.compare_exchange_weak(unanswered, unanswered + 1)) {
        }
    } else {
        m_Unanswered.store(0);
    }

    if (ObserverFn observer = Observer()) {
        observer(&xfer);
    }
    return status;
}

Status CQellib::GetSysInfo(_SYS_INFO* info) {
    if (info == nullptr) {
        return kStatusBadParameter;
    }
    std::memset(info, 0, sizeof *info);
    // Cleared, so that a short answer leaves zeros in the record rather than stale bytes.
    std::uint8_t answer[kDefaultAnswerArea] = {};
    std::int32_t length = 0;
    Status status = Transact(kCmdGetSysInfo, nullptr, 0, answer, sizeof answer, &length);
    if (status == kStatusSuccess) {
        status = StatusOfAnswerLength(length, sizeof *info);
    }
    if (status != kStatusSuccess) {
        return status;
    }
    std::memcpy(info, answer, sizeof *info);
    std::scoped_lock lock(m_SysInfoLock);
    m_SysInfo = *info;
    return kStatusSuccess;
}

Status CQellib::GetControllerName(_CONTROLLER_NAME* name) {
    if (name == nullptr) {
        return kStatusBadParameter;
    }
    std::uint8_t answer[kDefaultAnswerArea] = {};
    std::int32_t length = 0;
    Status status = Transact(kCmdGetControllerName, nullptr, 0, answer, sizeof answer, &length);
    if (status == kStatusSuccess) {
        status = StatusOfAnswerLength(length, sizeof *name);
    }
    if (status == kStatusSuccess) {
        std::memcpy(name, answer, sizeof *name);
    }
    return status;
}

Status CQellib::VerifySubsystem() {
    _CONTROLLER_NAME name{};
    const Status status = GetControllerName(&name);
    if (status != kStatusSuccess) {
        return status;
    }
    // Spelt as the controllers announce themselves; the 6G enclosures are known by both orders
    // of the words, as the attach knows them.
    if (NameStartsWith(name, "Tavro RAID Subsystem") ||
        NameStartsWith(name, "Tavro JBOD Subsystem") ||
        NameStartsWith(name, "Tavro JBOD 6G Subsystem") ||
        NameStartsWith(name, "Tavro 6G JBOD Subsystem")) {
        return 0;
    }
    return 1;
}

Status CQellib::AttachInterface(std::unique_ptr<QelInterface> transport) {
    if (!transport) {
        return kStatusBadParameter;
    }
    m_LargestDatagram = std::max(transport->MaxDatagram(), std::int32_t{8});
    ReplaceTransport(std::move(transport));
    return DetectController();
}

Status CQellib::DetectControllerAgain() {
    if (Transport() == nullptr) {
        return kStatusNoInterface;
    }
    return DetectController();
}

Status CQellib::DetectController() {
    ReleaseEventBuffers();
    m_EventCursor = EventCursor{};
    m_ConfigLayout.store(-1);

    // Restricted until the controller shows it is not a JBOD enclosure; if the name cannot be
    // read the mode stays restricted until the next attach or DetectControllerAgain.
    m_Mode.store(kModeRestricted);
    _CONTROLLER_NAME name{};
    const Status named = GetControllerName(&name);
    m_NameReadStatus.store(named);
    {
        std::scoped_lock lock(m_SysInfoLock);
        m_ControllerName = named == kStatusSuccess ? name : _CONTROLLER_NAME{};
    }
    if (named == kStatusSuccess && !NameStartsWith(name, "Tavro JBOD Subsystem") &&
        !NameStartsWith(name, "Tavro 6G JBOD Subsystem")) {
        m_Mode.store(kModeNormal);
    }

    {
        std::scoped_lock lock(m_SysInfoLock);
        m_SysInfo = _SYS_INFO{};
    }
    _SYS_INFO info{};
    const Status status = GetSysInfo(&info);
    if (status != kStatusSuccess) {
        return status;
    }
    if (IsRestricted()) {
        return kStatusSuccess;
    }
    return AllocateEventBuffers(ToU32(info.eventLogCapacity));
}

_SYS_INFO CQellib::CachedSysInfo() const {
    std::scoped_lock lock(m_SysInfoLock);
    return m_SysInfo;
}

_CONTROLLER_NAME CQellib::CachedControllerName() const {
    std::scoped_lock lock(m_SysInfoLock);
    return m_ControllerName;
}

void CQellib::ReleaseEventBuffers() {
    m_EventBlock.reset();
    m_EventCache.reset();
    m_EventCacheBytes = 0;
    m_EventCapacity = 0;
}

Status CQellib::AllocateEventBuffers(std::uint32_t eventLogCapacity) {
    // Whatever the controller announces, only the blocks a one-byte block number reaches are
    // ever read, so they bound the cache: an absurd capacity costs no memory.
    const std::uint32_t cached =
        std::min(eventLogCapacity, static_cast<std::uint32_t>(kMaxReadableEvents));
    const std::size_t cacheBytes = std::size_t{cached / 16} * kEventBlockBytes;
    m_EventBlock.reset(new (std::nothrow) std::uint8_t[kEventBlockBytes]());
    m_EventCache.reset(new (std::nothrow) std::uint8_t[cacheBytes]());
    if (!m_EventBlock || !m_EventCache) {
        ReleaseEventBuffers();
        return kStatusTransportOther;
    }
    m_EventCacheBytes = cacheBytes;
    m_EventCapacity = eventLogCapacity;
    return kStatusSuccess;
}

std::int32_t CQellib::ReadableEvents() const {
    return static_cast<std::int32_t>(
        std::min(m_EventCapacity, static_cast<std::uint32_t>(kMaxReadableEvents)));
}

std::int32_t CQellib::EventIndexRange() const {
    return static_cast<std::int32_t>(
        std::min(m_EventCapacity, static_cast<std::uint32_t>(kEventIndexRange)));
}

} // namespace raidmon::link
