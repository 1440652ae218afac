#include <algorithm>
#include <cstring>
#include <vector>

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
    // The index is the whole answer: a longer one is another command's (see
    // StatusOfAnswerLength).
    if (length != 1) {
        return kStatusInvalidData;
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
    // The capacity learnt with the buffers, held to the blocks a one-byte block number reaches:
    // a log larger than that is read as its newest kMaxReadableEvents entries.
    const std::int32_t capacity = ReadableEvents();
    const std::int32_t range = EventIndexRange();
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
                // The index counts modulo its range, never the capacity: a log larger than
                // the range still has only the difference of the two indexes new.
                n = range > 0 ? ((first - cursor.lastIndex) % range + range) % range : 0;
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
                if (readStatus == kStatusSuccess) {
                    readStatus = StatusOfAnswerLength(length, kEventBlockBytes);
                }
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

Status CQellib::ReadEventsAfter(std::int32_t lastIndex, std::vector<_EVENT_RECORD>* events,
                                std::int32_t* index) {
    if (events == nullptr || index == nullptr) {
        return kStatusBadParameter;
    }
    events->clear();
    *index = lastIndex;
    if (!HasEventBuffers()) {
        return Transport() == nullptr ? kStatusNoInterface : kStatusUnsupportedCommand;
    }
    const std::int32_t range = EventIndexRange();
    const std::int32_t readable = ReadableEvents();
    if (range <= 0) {
        return kStatusSuccess;
    }
    auto distance = [range](std::int32_t from, std::int32_t to) {
        return ((to - from) % range + range) % range;
    };

    std::int32_t current = 0;
    Status status = PollEvent(&current);
    if (status != kStatusSuccess) {
        return status;
    }
    // Events (lastIndex, target]: the k-th newest of them (k = 0 for the newest) sits at
    // position shift + k of the log, shift being the events logged after target meanwhile.
    const std::int32_t target = current;
    const std::int32_t n = std::min(distance(lastIndex, target), readable);
    std::vector<_EVENT_RECORD> found(static_cast<std::size_t>(n));
    std::vector<bool> known(static_cast<std::size_t>(n), false);
    std::int32_t missing = n;

    for (int round = 0; round < kReadRounds; ++round) {
        const std::int32_t shift = distance(target, current);
        // Events logged over before they could be read (or now past the readable blocks) are
        // gone: nothing is waited for them.
        for (std::int32_t k = std::max(readable - shift, 0); k < n; ++k) {
            if (!known[static_cast<std::size_t>(k)]) {
                known[static_cast<std::size_t>(k)] = true;
                --missing;
            }
        }
        if (missing == 0) {
            break;
        }
        // The oldest event still missing decides the block: blocks nearer the newest end are
        // read by later rounds.
        std::int32_t k = n - 1;
        while (known[static_cast<std::size_t>(k)]) {
            --k;
        }
        const std::uint8_t number = static_cast<std::uint8_t>((shift + k) / kEventsPerBlock);
        std::uint8_t answer[kDefaultAnswerArea] = {};
        std::int32_t length = 0;
        status = Transact(kCmdReadEventBlock, &number, 1, answer, sizeof answer, &length);
        if (status == kStatusSuccess) {
            status = StatusOfAnswerLength(length, kEventBlockBytes);
        }
        if (status != kStatusSuccess) {
            return status;
        }
        std::int32_t after = 0;
        status = PollEvent(&after);
        if (status != kStatusSuccess) {
            return status;
        }
        if (after != current) {
            // The log moved while the block was read: which events it holds is not known.
            current = after;
            continue;
        }
        // Record r of block j is the event at position 16 j + 15 - r.
        for (int r = 0; r < kEventsPerBlock; ++r) {
            const std::int32_t position = number * kEventsPerBlock + kEventsPerBlock - 1 - r;
            const std::int32_t kk = position - shift;
            if (kk < 0 || kk >= n || known[static_cast<std::size_t>(kk)]) {
                continue;
            }
            std::memcpy(&found[static_cast<std::size_t>(kk)],
                        answer + static_cast<std::size_t>(r) * sizeof(_EVENT_RECORD),
                        sizeof(_EVENT_RECORD));
            known[static_cast<std::size_t>(kk)] = true;
            --missing;
        }
    }

    // Oldest first, up to the first event still unknown: the rest stays new for the next read.
    std::int32_t taken = 0;
    for (std::int32_t k = n - 1; k >= 0 && known[static_cast<std::size_t>(k)]; --k) {
        ++taken;
        if (found[static_cast<std::size_t>(k)].type != 0) {
            events->push_back(found[static_cast<std::size_t>(k)]);
        }
    }
    *index = ((target - (n - taken)) % range + range) % range;
    return kStatusSuccess;
}

std::int32_t CQellib::GetEventRecord(std::int32_t position, _EVENT_RECORD* record) {
    const std::int32_t capacity = ReadableEvents();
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
