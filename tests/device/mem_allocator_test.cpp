#include "device/mem_allocator.h"

#include "support/log_capture.h"

#include <algorithm>

namespace kestrova::test {
namespace {

constexpr uint64_t two_mebibytes = 2 << 20;

void expect_usable(uint8_t* block, uint64_t size)
{
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 4096, 0u);
    EXPECT_EQ(block[0] | block[size / 2] | block[size - 1], 0);
    std::fill_n(block, size, 0xA5);
}

TEST(MemAllocator, UsesOrdinaryPagesForLessThanALargeOneOrWhereThereAreNone)
{
    LogCapture log;
    uint64_t actual_size = 0;

    const auto without = make_allocator(0);
    expect_usable(without->simpleNewAlloc(two_mebibytes + 1, actual_size), two_mebibytes + 1);
    EXPECT_EQ(actual_size, two_mebibytes + 1);
    EXPECT_EQ(log.count(""), 0u);

    const auto with = make_allocator(two_mebibytes);
    expect_usable(with->simpleNewAlloc(100, actual_size), 100);
    EXPECT_EQ(actual_size, 100u);
    EXPECT_TRUE(log.has(LogLevel::debug, "size requested 100 is smaller then 2097152"));
}

TEST(MemAllocator, RoundsUpToLargePagesOrFallsBackWithAWarning)
{
    LogCapture log;
    uint64_t actual_size = 0;
    const auto allocator = make_allocator(two_mebibytes);
    uint8_t* const block = allocator->simpleNewAlloc(two_mebibytes + 1, actual_size);
    expect_usable(block, actual_size);

    // Which of the two it is, the host decides.
    const bool refused =
        log.has(LogLevel::warning, "failed allocating memory using huge page due to error 0x");
    EXPECT_EQ(actual_size, refused ? two_mebibytes + 1 : 2 * two_mebibytes);
    EXPECT_EQ(log.count("factor 2 allocSize 4194304"), refused ? 0u : 1u);
}

TEST(MemAllocator, AnswersNullWhenThereIsNoSuchMemory)
{
    LogCapture log;
    uint64_t actual_size = 0;

    EXPECT_EQ(init_large_pages()->simpleNewAlloc(UINT64_MAX, actual_size), nullptr);
    EXPECT_TRUE(log.has(LogLevel::error, "failed allocating 18446744073709551615 bytes"));
}

} // namespace
} // namespace kestrova::test
