#include <algorithm>
#include <cstring>

#include "link/qellib.h"

namespace raidmon::link {
namespace {

constexpr std::uint8_t kCmdPollEvent = 0x19;
constexpr std::uint8_t kCmdReadEventBlock = 0x1A;
constexpr std::uint8_t kCmdClearEvents = 0x24;
constexpr int kEventsPerBlock = 16;
constexpr int kReadRounds = 30;

} // namespace

Status CQellib::PollEvent(std::int32_t* index) {
    std::uint8_t answer[kDefaultAnswerArea] = {};
    std::int32_t length = 0;
    const Status status = Transact(kCmdPollEvent, nullptr, 0, answer, sizeof answer, &length);
    if (status != kStatusSuccess) {
        return status;
    }
    Cursor().currentIndex = answer[0];
    if (index != nullptr) {
        *index = answer[0];
    }
    return kStatusSuccess;
}

Status CQellib::ReadEventLog(std::int32_t mode, std::int32_t* count) {
    if (count == nullptr) {
        return kStatusBadParameter;
    }
    *count = 0;
    if (!HasEventBuffers()) {
        return Transport() == nullptr ? kStatusNoInterface : kStatusUnsupportedCommand;
    }
    const std::int32_t capacity =
        static_cast<std::int32_t>(ToU32(CachedSysInfo().eventLogCapacity));
    // The cache was sized from the capacity at attach; only whole blocks that lie inside it are
    // ever written.
    const std::int32_t cacheBlocks =
        static_cast<std::int32_t>(EventCacheBytes() / kEventBlockBytes);
    std::uint8_t* cache = EventCache();
    std::uint8_t* block = EventBlockBuffer();
    EventCursor& cursor = Cursor();

    Status pollStatus = kStatusSuccess;
    for (int round = 0; round < kReadRounds; ++round) {
        std::int32_t first = 0;
        std::int32_t n = 0;
        Status readStatus = kStatusSuccess;
        pollStatus = PollEvent(&first);
        if (pollStatus == kStatusSuccess) {
            if (mode == 0) {
                n = capacity;
            } else if (first == cursor.lastIndex) {
                return kStatusSuccess;
            } else {
                n = first > cursor.lastIndex ? first - cursor.lastIndex
                                             : first - cursor.lastIndex + capacity;
            }
            // The ring holds at most its capacity: a larger distance cannot name new events.
            n = std::clamp(n, 0, capacity);
            const int lastBlock = n > 0 ? (n - 1) / kEventsPerBlock : 0;
            for (int j = 0; j <= lastBlock; ++j) {
                const std::uint8_t number = static_cast<std::uint8_t>(j);
                std::uint8_t answer[kDefaultAnswerArea] = {};
                std::int32_t length = 0;
                readStatus =
                    Transact(kCmdReadEventBlock, &number, 1, answer, sizeof answer, &length);
                if (readStatus != kStatusSuccess) {
                    break;
                }
                std::memcpy(block, answer, kEventBlockBytes);
                const std::int32_t slot = capacity / kEventsPerBlock - 1 - j;
                if (slot >= 0 && slot < cacheBlocks) {
                    std::memcpy(cache + static_cast<std::size_t>(slot) * kEventBlockBytes, block,
                                kEventBlockBytes);
                }
            }
        }
        // The index is asked again even after a failed first poll: the round then ends with
        // the second poll's outcome.
        std::int32_t second = 0;
        const Status secondStatus = PollEvent(&second);
        if (pollStatus == kStatusSuccess && secondStatus == kStatusSuccess && second == first) {
            if (readStatus != kStatusSuccess) {
                // The cache may hold stale records where the failed block should be: report
                // the failed read rather than a count of events that were not all read.
                return readStatus;
            }
            cursor.lastIndex = cursor.currentIndex;
            cursor.entries = n;
            *count = n;
            return kStatusSuccess;
        }
        pollStatus = secondStatus;
        if (mode == 0) {
            return pollStatus;
        }
        Sleep(1);
    }
    return pollStatus;
}

std::int32_t CQellib::GetEventRecord(std::int32_t position, _EVENT_RECORD* record) {
    const std::int32_t capacity =
        static_cast<std::int32_t>(ToU32(CachedSysInfo().eventLogCapacity));
    if (record == nullptr || Cursor().entries < 0 || position < 0 || position >= capacity ||
        !HasEventBuffers()) {
        return 0;
    }
    const std::size_t offset = static_cast<std::size_t>(capacity - 1 - position) * sizeof *record;
    if (offset + sizeof *record > EventCacheBytes()) {
        return 0;
    }
    std::memcpy(record, EventCache() + offset, sizeof *record);
    return 1;
}

Status CQellib::ClearEvents() {
    std::uint8_t answer[kDefaultAnswerArea] = {};
    std::int32_t length = 0;
    const Status status = Transact(kCmdClearEvents, nullptr, 0, answer, sizeof answer, &length);
    if (status == kStatusSuccess) {
        Cursor().lastIndex = 0;
        Cursor().entries = 0;
    }
    return status;
}

} // namespace raidmon::link
