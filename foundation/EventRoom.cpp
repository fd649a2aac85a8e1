#include "foundation/EventRoom.h"

#include <algorithm>
#include <cassert>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
// A room given back reads as freed memory, as a deleted object would.
#define EVENT_ROOM_POISON(at, size) ASAN_POISON_MEMORY_REGION(at, size)
#define EVENT_ROOM_UNPOISON(at, size) ASAN_UNPOISON_MEMORY_REGION(at, size)
#else
#define EVENT_ROOM_POISON(at, size) ((void)(at), (void)(size))
#define EVENT_ROOM_UNPOISON(at, size) ((void)(at), (void)(size))
#endif

namespace {

// The first block is small (most waiters hold a few events); each next one
// doubles, up to this many rooms.
constexpr std::size_t kFirstBlockRooms = 16;
constexpr std::size_t kMostBlockRooms = 1024;

}  // namespace

EventRoom::EventRoom(std::size_t size, std::size_t alignment)
    : m_stride((size + alignment - 1) / alignment * alignment) {
    // Blocks come from new[], aligned for any fundamental type.
    assert(alignment <= alignof(std::max_align_t));
}

EventRoom::~EventRoom() {
    for (const Block& block : m_blocks) {
        EVENT_ROOM_UNPOISON(block.bytes.get(), block.size);
    }
}

void* EventRoom::Take() {
    void* room = nullptr;
    if (!m_free.empty()) {
        room = m_free.back();
        m_free.pop_back();
    } else {
        if (m_next == m_end) {
            AddBlock();
        }
        room = m_next;
        m_next += m_stride;
    }
    EVENT_ROOM_UNPOISON(room, m_stride);
    ++m_inUse;
    return room;
}

void EventRoom::Give(void* room) {
    if (room == nullptr) {
        return;
    }
    EVENT_ROOM_POISON(room, m_stride);
    m_free.push_back(room);
    --m_inUse;
}

void EventRoom::AddBlock() {
    const std::size_t rooms = m_blocks.empty()
                                  ? kFirstBlockRooms
                                  : std::min(kMostBlockRooms, 2 * m_blocks.back().size / m_stride);
    Block block{std::make_unique_for_overwrite<unsigned char[]>(rooms * m_stride),
                rooms * m_stride};
    m_next = block.bytes.get();
    m_end = m_next + block.size;
    EVENT_ROOM_POISON(m_next, block.size);
    m_blocks.push_back(std::move(block));
}
