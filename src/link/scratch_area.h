#pragma once

#include <cstdint>

namespace raidmon::link {

/// A working area of kAssemblyAreaSize bytes that is all zeros when it is handed out.
///
/// Every exchange needs a request area, an answer area and an assembly area of 192 KiB.
/// Allocating and clearing them anew for each exchange made a poll cost far more than the
/// exchange itself, so each thread keeps its own areas: mapped on first use (a page becomes
/// resident only once written) and, when given back, cleared over the prefix that was written.
/// A slot already borrowed further up the same thread's stack falls back to a fresh cleared
/// allocation, so nesting is safe.
class ScratchArea {
public:
    enum class Slot { Request, Answer, Assembly };

    explicit ScratchArea(Slot slot);
    ~ScratchArea();
    ScratchArea(const ScratchArea&) = delete;
    ScratchArea& operator=(const ScratchArea&) = delete;

    /// The area, or null when no memory could be had.
    [[nodiscard]] std::uint8_t* Data() const { return m_Data; }

    /// Declares that bytes [0, count) may no longer be zero; a negative count means anything
    /// may have been written.  They are cleared when the area is given back.
    void MarkWritten(std::int32_t count);

private:
    std::uint8_t* m_Data = nullptr;
    bool* m_InUse = nullptr; // the thread's slot flag; null for a fallback allocation
    bool m_Owned = false;    // a fallback allocation this object frees
    std::int32_t m_Written = 0;
};

} // namespace raidmon::link
