#pragma once

// Memory for the log's and the transcript's blocks. A flood fills a block of
// a megabyte in a few milliseconds; taking up a fresh block's pages one fault
// at a time on the reading thread costs it about as much again as the reading.
// A thread of the stock keeps a few blocks ready, their pages already taken
// up, so the reader only writes into them; a block given back goes to the
// stock while it is short (its thread takes up what pages it lacks), else
// straight back to the system.

#include <chrono>
#include <cstddef>

namespace mero::blocks {

constexpr std::size_t kBlockBytes = 1024 * 1024;
// The first block of a log or a record: a quiet one stays small, and takes
// up its pages only as it fills.
constexpr std::size_t kFirstBlockBytes = 64 * 1024;
// How many blocks the stock keeps ready at most.
constexpr std::size_t kStockBlocks = 4;

// A block of bytes bytes (what it holds is undefined); one of kBlockBytes
// comes from the stock with its pages present, others take up their pages as
// they are written. Throws std::bad_alloc.
char* Take(std::size_t bytes);
// A block that takes up its pages as they are written, whatever its size.
char* TakeLazily(std::size_t bytes);
// Hands back a block taken for the same size.
void Give(char* block, std::size_t bytes);

// How a log or a record takes its next block: its first is small, and a
// block comes ready from the stock only while they fill fast (a flood);
// otherwise it takes up its pages as it is written, so a record that grows
// slowly holds no more than it has written.
class BlockPace
{
public:
    struct Block
    {
        char* data;
        std::size_t capacity;
    };
    // A block for need bytes at least; first when the holder has none. Give
    // it back with Give(data, capacity).
    Block next(bool first, std::size_t need);
    // Blocks come ready from the first on: for a holder a flood may fill at
    // any moment (the window's), which a few megabytes more do not burden.
    void setFloodReady(bool ready) { m_floodReady = ready; }
    bool floodReady() const { return m_floodReady; }

private:
    std::chrono::steady_clock::time_point m_taken{};
    bool m_floodReady = false;
};

// Gives the blocks ready in the stock back to the system (the user cleared
// the log to free memory); the stock makes new ones as blocks are taken.
void ReleaseReady();

// Blocks ready in the stock now: for tests.
std::size_t Ready();

} // namespace mero::blocks
