/*
 * Each thread keeps up to three scratch areas, one per Slot, mapped on first use as zero-filled
 * anonymous memory. A ScratchArea borrows its thread's area for that slot when no other object
 * holds it. Otherwise it falls back to a fresh zeroed heap block, which may be null. When a
 * borrowed area is given back, the prefix recorded through MarkWritten is zeroed and the slot flag
 * is cleared, so the next borrower again starts from all zeros.
 */
#include "link/scratch_area.h"

#include <algorithm>
#include <cstring>
#include <new>

#include <sys/mman.h>

#include "link/frame.h"

namespace raidmon::link {
namespace {

constexpr std::size_t kAreaBytes = kAssemblyAreaSize;

// One thread's areas.  Anonymous mappings start as zero pages, so an area costs resident
// memory only for the bytes exchanges actually wrote.
struct ThreadAreas {
    std::uint8_t* data[3] = {nullptr, nullptr, nullptr};
    // Set while a ScratchArea holds the slot; a second borrower on the same thread sees it and
    // takes the fallback path.
    bool inUse[3] = {false, false, false};

    ThreadAreas() = default;
    ThreadAreas(const ThreadAreas&) = delete;
    ThreadAreas& operator=(const ThreadAreas&) = delete;
    ~ThreadAreas() {
        for (std::uint8_t* area : data) {
            if (area != nullptr) {
                munmap(area, kAreaBytes);
            }
        }
    }

    // A failed mmap leaves the slot null and returns null, and the next call tries to map again.
    std::uint8_t* Get(int slot) {
        if (data[slot] == nullptr) {
            void* mapped = mmap(nullptr, kAreaBytes, PROT_READ | PROT_WRITE,
                                MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            if (mapped != MAP_FAILED) {
                data[slot] = static_cast<std::uint8_t*>(mapped);
            }
        }
        return data[slot];
    }
};

thread_local ThreadAreas t_Areas;

} // namespace

ScratchArea::ScratchArea(Slot slot) {
    const int index = static_cast<int>(slot);
    if (!t_Areas.inUse[index]) {
        m_Data = t_Areas.Get(index);
        if (m_Data != nullptr) {
            m_InUse = &t_Areas.inUse[index];
            *m_InUse = true;
            return;
        }
    }
    // Reached when the slot is taken or mapping failed; a failed nothrow allocation leaves m_Data
    // null, which Data() reports.
    m_Data = new (std::nothrow) std::uint8_t[kAreaBytes]();
    m_Owned = true;
}

ScratchArea::~ScratchArea() {
    if (m_Owned) {
        delete[] m_Data;
        return;
    }
    // Only borrowed areas are cleared, since fallback blocks are freed. With m_Written of 0
    // nothing is touched; a negative value clears the whole area.
    if (m_Data != nullptr && m_Written != 0) {
        const std::size_t dirty =
            m_Written < 0 ? kAreaBytes : std::min(kAreaBytes, static_cast<std::size_t>(m_Written));
        std::memset(m_Data, 0, dirty);
    }
    if (m_InUse != nullptr) {
        *m_InUse = false;
    }
}

void ScratchArea::MarkWritten(std::int32_t count) {
    if (m_Written < 0) {
        return;
    }
    // Keeps the largest count seen: MarkWritten(100) then MarkWritten(40) still clears 100 bytes.
    // Once a negative count arrives, the whole area is cleared and later calls cannot shrink that.
    m_Written = count < 0 ? -1 : std::max(m_Written, count);
}

} // namespace raidmon::link
