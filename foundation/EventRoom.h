#pragma once
// Room for a waiter's events, handed out from blocks: a list of thousands of
// contacts makes its events with one allocation per block, not one each. A
// room given back goes to the next event made. Not locked: the waiter holds
// its own lock around every call. Every room is freed with the blocks, so
// every event is gone before its waiter, as it must be anyway.
#include <cstddef>
#include <memory>
#include <vector>

class EventRoom {
public:
    // Bytes of one room and the alignment each one has.
    EventRoom(std::size_t size, std::size_t alignment);
    EventRoom(const EventRoom&) = delete;
    EventRoom& operator=(const EventRoom&) = delete;
    ~EventRoom();

    void* Take();
    // A room Take gave and not given back since.
    void Give(void* room);
    // Rooms handed out and not given back.
    std::size_t InUse() const { return m_inUse; }

private:
    void AddBlock();

    std::size_t m_stride;
    struct Block {
        std::unique_ptr<unsigned char[]> bytes;
        std::size_t size;
    };
    std::vector<Block> m_blocks;
    // Rooms given back, the latest last; then the rest of the newest block.
    std::vector<void*> m_free;
    unsigned char* m_next = nullptr;
    unsigned char* m_end = nullptr;
    std::size_t m_inUse = 0;
};
