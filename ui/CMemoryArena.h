#pragma once
// One large block that the skin images take their pixels from, so that a
// skin load is a walk through one block instead of a heap block per image,
// and a reload reuses it. What does not fit goes to the heap and is freed at
// the next reset.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

class CMemoryArena {
public:
    // Block sizes for the small and the double-density screen.
    static constexpr size_t kSmallScreenSize = 0x310000;
    static constexpr size_t kLargeScreenSize = 0x400000;

    explicit CMemoryArena(size_t size);
    CMemoryArena(const CMemoryArena&) = delete;
    CMemoryArena& operator=(const CMemoryArena&) = delete;

    uint8_t* Allocate(size_t n);
    // Every pointer handed out before is void afterwards.
    void Reset();

    // What was handed out up to now; going back to it voids every pointer
    // handed out since (scratch space for a decode that is only a check).
    struct Mark {
        size_t used = 0;
        size_t overflow = 0;
    };
    Mark GetMark() const { return {m_used, m_overflow.size()}; }
    void Rewind(const Mark& mark);

    size_t GetSize() const { return m_size; }
    size_t GetUsed() const { return m_used; }
    size_t GetOverflowCount() const { return m_overflow.size(); }

private:
    std::unique_ptr<uint8_t[]> m_base;
    std::vector<std::unique_ptr<uint8_t[]>> m_overflow;
    size_t m_size = 0;
    size_t m_used = 0;
};
