// The blocks the log and the transcript keep their bytes in: a block of the
// stock is written without the taking thread taking up a single page, the
// stock makes new ones as they are taken, and other blocks take up their
// pages only as they are written.

#include "BlockStock.h"

#include <QtTest>

#include <sys/resource.h>
#include <unistd.h>

#include <vector>

namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

// Pages the calling thread has taken up so far (minor and major faults).
long ThreadFaults()
{
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_minflt + usage.ru_majflt;
}

std::size_t PageBytes()
{
    return static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

// A byte on every page, each page's own.
void WriteEveryPage(char* block, std::size_t bytes)
{
    for (std::size_t at = 0; at < bytes; at += PageBytes())
        block[at] = static_cast<char>(at / PageBytes() + 1);
}

bool EveryPageHolds(const char* block, std::size_t bytes)
{
    for (std::size_t at = 0; at < bytes; at += PageBytes()) {
        if (block[at] != static_cast<char>(at / PageBytes() + 1))
            return false;
    }
    return true;
}

} // namespace

class BlockStockTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void stockBlocksCostTheTakerNoFault();
    void blocksComeReadyOnlyWhileTheyFillFast();
    void otherBlocksTakeUpTheirPagesAsWritten_data();
    void otherBlocksTakeUpTheirPagesAsWritten();
};

void BlockStockTest::stockBlocksCostTheTakerNoFault()
{
    using namespace mero::blocks;
    // The first block taken starts the stock; what this thread runs below has
    // run once before the count begins.
    char* first = Take(kBlockBytes);
    WriteEveryPage(first, kBlockBytes);
    Give(first, kBlockBytes);
    for (int round = 0; round < 3; ++round) {
        QTRY_COMPARE(Ready(), kStockBlocks);
        std::vector<char*> taken;
        for (std::size_t i = 0; i < kStockBlocks; ++i) {
            const long before = ThreadFaults();
            char* block = Take(kBlockBytes);
            WriteEveryPage(block, kBlockBytes);
            // Under a sanitizer every write also reads its shadow
            // memory, which takes up pages of its own.
            if (!kSanitized)
                QCOMPARE(ThreadFaults() - before, 0L);
            QVERIFY(EveryPageHolds(block, kBlockBytes));
            taken.push_back(block);
        }
        // Taken faster than the stock makes them: the taker gets a block all
        // the same.
        char* extra = Take(kBlockBytes);
        WriteEveryPage(extra, kBlockBytes);
        QVERIFY(EveryPageHolds(extra, kBlockBytes));
        taken.push_back(extra);
        for (char* block : taken)
            Give(block, kBlockBytes);
        QVERIFY(Ready() <= kStockBlocks); // what comes back past the stock's size goes
    }
    ReleaseReady();
    QCOMPARE(Ready(), std::size_t(0));
}

// A flood's blocks come ready; a record that grows slowly takes up only the
// pages it writes, and a quiet one's first block is small.
void BlockStockTest::blocksComeReadyOnlyWhileTheyFillFast()
{
    using namespace mero::blocks;
    BlockPace pace;
    auto faultsOfWriting = [](const BlockPace::Block& block) {
        const long before = ThreadFaults();
        WriteEveryPage(block.data, block.capacity);
        const long faults = ThreadFaults() - before;
        Give(block.data, block.capacity);
        return faults;
    };
    Give(Take(kBlockBytes), kBlockBytes); // the stock makes blocks as they are taken
    QTRY_COMPARE(Ready(), kStockBlocks);
    const BlockPace::Block first = pace.next(true, 100);
    QCOMPARE(first.capacity, kFirstBlockBytes);
    QVERIFY(faultsOfWriting(first) >= 1);
    const BlockPace::Block fast = pace.next(false, 100);
    QCOMPARE(fast.capacity, kBlockBytes);
    const long fastFaults = faultsOfWriting(fast);
    if (!kSanitized)
        QCOMPARE(fastFaults, 0L);
    QTest::qWait(1100);
    const BlockPace::Block slow = pace.next(false, 100);
    QCOMPARE(slow.capacity, kBlockBytes);
    QVERIFY(faultsOfWriting(slow) >= 1);
    // A line longer than a block has one of its own size.
    const BlockPace::Block longer = pace.next(false, 3 * kBlockBytes);
    QCOMPARE(longer.capacity, 3 * kBlockBytes);
    Give(longer.data, longer.capacity);
}

void BlockStockTest::otherBlocksTakeUpTheirPagesAsWritten_data()
{
    QTest::addColumn<std::size_t>("bytes");
    QTest::addColumn<bool>("lazily");
    QTest::newRow("a first block") << mero::blocks::kFirstBlockBytes << false;
    QTest::newRow("a block of a line longer than a block") << 3 * mero::blocks::kBlockBytes + 17 << false;
    QTest::newRow("a first block of views") << mero::blocks::kBlockBytes << true;
}

void BlockStockTest::otherBlocksTakeUpTheirPagesAsWritten()
{
    QFETCH(std::size_t, bytes);
    QFETCH(bool, lazily);
    using namespace mero::blocks;
    char* block = lazily ? TakeLazily(bytes) : Take(bytes);
    // A quiet log writes a page or two of its first blocks and holds no more.
    const long before = ThreadFaults();
    block[0] = 1;
    QVERIFY(ThreadFaults() - before >= 1);
    WriteEveryPage(block, bytes);
    QVERIFY(EveryPageHolds(block, bytes));
    block[bytes - 1] = 2;
    Give(block, bytes);
}

QTEST_GUILESS_MAIN(BlockStockTest)
#include "tst_blockstock.moc"
