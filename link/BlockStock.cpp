#include "BlockStock.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

namespace mero::blocks {

namespace {

char* Map(std::size_t bytes)
{
    // Straight from the system, so that a block given back is gone from the
    // program at once rather than a hole among its other memory.
    void* memory = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) {
        throw std::bad_alloc();
    }
    return static_cast<char*>(memory);
}

// Takes up the block's pages now, on the calling thread.
void Populate(char* block, std::size_t bytes)
{
#if defined(MADV_POPULATE_WRITE)
    if (::madvise(block, bytes, MADV_POPULATE_WRITE) == 0) {
        return;
    }
#endif
    // An older system: a write to each page takes it up (what a block holds
    // is undefined).
    const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    for (std::size_t at = 0; at < bytes; at += page) {
        static_cast<volatile char*>(block)[at] = 0;
    }
}

class Stock
{
public:
    char* take()
    {
        std::unique_lock lock(m_mutex);
        start();
        // Taken faster than the stock's thread makes them: a block given
        // back, or one made here, its pages taken up as it is written.
        std::vector<char*>& from = !m_ready.empty() ? m_ready : m_returned;
        char* block = nullptr;
        if (!from.empty()) {
            block = from.back();
            from.pop_back();
        }
        lock.unlock();
        m_wanted.notify_one();
        return block != nullptr ? block : Map(kBlockBytes);
    }

    void give(char* block)
    {
        {
            std::lock_guard lock(m_mutex);
            if (m_ready.size() + m_returned.size() < kStockBlocks) {
                // Its pages may not all be taken up (it was taken lazily):
                // the stock's thread sees to them.
                m_returned.push_back(block);
                m_wanted.notify_one();
                return;
            }
        }
        ::munmap(block, kBlockBytes);
    }

    void releaseReady()
    {
        std::vector<char*> blocks;
        {
            std::lock_guard lock(m_mutex);
            blocks.swap(m_ready);
            blocks.insert(blocks.end(), m_returned.begin(), m_returned.end());
            m_returned.clear();
            m_ready.reserve(kStockBlocks);
        }
        for (char* block : blocks) {
            ::munmap(block, kBlockBytes);
        }
    }

    std::size_t ready()
    {
        std::lock_guard lock(m_mutex);
        return m_ready.size();
    }

private:
    // The thread starts with the first block taken, so a program that never
    // logs a line has none. It lives as long as the program.
    void start()
    {
        if (m_started) {
            return;
        }
        m_started = true;
        m_ready.reserve(kStockBlocks);
        m_returned.reserve(kStockBlocks);
        std::thread([this] { run(); }).detach();
    }

    void run()
    {
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_wanted.wait(lock, [this] {
                return !m_returned.empty() || m_ready.size() + m_returned.size() < kStockBlocks;
            });
            char* block = nullptr;
            if (!m_returned.empty()) {
                block = m_returned.back();
                m_returned.pop_back();
            }
            lock.unlock();
            try {
                if (block == nullptr) {
                    block = Map(kBlockBytes);
                }
                Populate(block, kBlockBytes);
            } catch (const std::bad_alloc&) {
                // No memory now: the taker maps its own, and tries the stock
                // again next time.
            }
            lock.lock();
            if (block == nullptr) {
                m_wanted.wait(lock);
            } else if (m_ready.size() + m_returned.size() < kStockBlocks) {
                m_ready.push_back(block);
            } else {
                lock.unlock();
                ::munmap(block, kBlockBytes);
                lock.lock();
            }
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wanted;
    std::vector<char*> m_ready;    // their pages taken up
    std::vector<char*> m_returned; // given back, their pages perhaps not all taken up
    bool m_started = false;
};

// Never destroyed: the stock's thread may still be at work as the program ends.
Stock& TheStock()
{
    static Stock* stock = new Stock;
    return *stock;
}

} // namespace

char* Take(std::size_t bytes)
{
    return bytes == kBlockBytes ? TheStock().take() : Map(bytes);
}

char* TakeLazily(std::size_t bytes)
{
    return Map(bytes);
}

BlockPace::Block BlockPace::next(bool first, std::size_t need)
{
    // A block of a megabyte filled within this time: a flood.
    constexpr std::chrono::seconds kFast{1};
    const auto now = std::chrono::steady_clock::now();
    const bool fast = m_floodReady || (!first && now - m_taken < kFast);
    m_taken = now;
    const std::size_t capacity = std::max(first && !m_floodReady ? kFirstBlockBytes : kBlockBytes, need);
    return {fast ? Take(capacity) : TakeLazily(capacity), capacity};
}

void Give(char* block, std::size_t bytes)
{
    if (block == nullptr) {
        return;
    }
    if (bytes == kBlockBytes) {
        TheStock().give(block);
    } else {
        ::munmap(block, bytes);
    }
}

void ReleaseReady()
{
    TheStock().releaseReady();
}

std::size_t Ready()
{
    return TheStock().ready();
}

} // namespace mero::blocks
