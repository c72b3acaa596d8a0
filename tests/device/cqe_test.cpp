#include "device/cqe.h"

#include <gmock/gmock.h>

namespace kestrova::test {
namespace {

TEST(Cqe, BelongsToSoftwareWhenItIsValidAndItsOwnerIsThatOfTheLap)
{
    for (const uint32_t entry_size : {64u, 128u}) {
        SCOPED_TRACE(entry_size);
        alignas(64) uint8_t buffer[4 * 128]{};
        const kvx_cq cq{.buffer = buffer, .entry_count = 4, .entry_size = entry_size};
        uint8_t* const end_of_slot_1 = buffer + size_t{2} * entry_size;
        const auto* const entry = reinterpret_cast<Cqe*>(end_of_slot_1 - 64);

        const std::tuple<uint8_t, uint32_t, bool> cases[] = {
            {0x20, 1, true},  {0x21, 1, false}, {0x21, 5, true},         {0x20, 5, false},
            {0xF0, 1, false}, {0xF1, 5, false}, {0xD1, 0xFFFFFFFD, true}};
        for (const auto& [op_own, counter, ours] : cases) {
            end_of_slot_1[-1] = op_own;
            EXPECT_EQ(next_cqe(cq, counter), ours ? entry : nullptr) << int{op_own} << ' ' << counter;
        }
    }
}

TEST(Cqe, OverlaysTheSyndromesOfAnErrorOnItsTimestamp)
{
    std::array<uint8_t, 64> bytes{};
    const uint8_t from_52[] = {1, 2, 3, 4, 0x0A, 0x12, 0x34, 0x56};
    std::copy(std::begin(from_52), std::end(from_52), &bytes[52]);
    const auto entry = std::bit_cast<Cqe>(bytes);

    EXPECT_THAT(entry.syndromes(), testing::FieldsAre(1, 2, 3, 4));
    EXPECT_EQ(entry.failed_wqe_opcode(), 0x0Au);
    EXPECT_EQ(entry.flow_tag(), 0x123456u);
}

TEST(Cqe, ArmingWritesTheDoorbellRecordAndTheRegister)
{
    uint32_t record[2]{};
    alignas(8) uint8_t page[0x28]{};
    ring_arm_doorbell({.doorbell_record = record, .cqn = 0x605, .uar_page = page, .arm_sequence = 6},
                      0xAB123456);

    EXPECT_THAT((std::bit_cast<std::array<uint8_t, 8>>(record)),
                testing::ElementsAre(0, 0, 0, 0, 0x20, 0x12, 0x34, 0x56));
    EXPECT_THAT(std::vector(page + 0x20, page + 0x28),
                testing::ElementsAre(0x20, 0x12, 0x34, 0x56, 0, 0, 6, 5));
}

} // namespace
} // namespace kestrova::test
