#pragma once

// Memory for the log's and the transcript's blocks. A flood fills a block of
// a megabyte in a few milliseconds; taking up a fresh block's pages one fault
// at a time on the reading thread costs it about as much again as the reading.
// A thread of the stock keeps a few blocks ready, their pages already taken
// up, so the reader only writes into them; a block given back goes to the
// stock while it is short, else straight back to the system.

#include <cstddef>

namespace mero::blocks {

constexpr std::size_t kBlockBytes = 1024 * 1024;
// How many blocks the stock keeps ready at most.
constexpr std::size_t kStockBlocks = 4;

// A block of bytes bytes (what it holds is undefined); one of kBlockBytes
// comes from the stock with its pages present. Throws std::bad_alloc.
char* Take(std::size_t bytes);
// Hands back a block that Take gave for the same size.
void Give(char* block, std::size_t bytes);

// Blocks ready in the stock now: for tests.
std::size_t Ready();

} // namespace mero::blocks
