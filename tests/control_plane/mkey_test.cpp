/*
 * Checks which ranges memory keys accept, which driver call registers a direct key, and what the
 * create command of a pattern holds. The fixture makes direct and reserved keys, and the tests lay
 * reference and pattern keys over them, so the underlying keys are made first and destroyed last.
 * The recorded driver calls show what was sent, or that nothing was.
 */
#include "control_plane/fixture.h"

namespace qlam {
namespace {

using testing::IsEmpty;
using testing::SizeIs;

class MemoryKey : public OpenAdapterTest {
protected:
    /// The adapter does not look at the memory behind a key until a packet comes.
    static void* at(uintptr_t address) { return reinterpret_cast<void*>(address); }

    // The range runs from 0x7f12'3456'7100 up to, but not including, 0x7f12'3457'7100. The cases
    // for reference keys depend on both ends.
    std::unique_ptr<direct_mkey> make_direct(uint32_t flags)
    {
        std::unique_ptr<direct_mkey> key;
        EXPECT_OK(nic->create_direct_mkey(at(0x7f12'3456'7100), 0x10000, flags, key));
        return key;
    }

    std::unique_ptr<reserved_mkey> make_reserved()
    {
        std::unique_ptr<reserved_mkey> key;
        EXPECT_OK(nic->create_reserved_mkey(at(0x5000), 8, key));
        return key;
    }
};

TEST_F(MemoryKey, ADirectKeyNeedsARange)
{
    std::unique_ptr<direct_mkey> key;
    EXPECT_EQ(nic->create_direct_mkey(nullptr, 64, MKEY_NONE, key), status::umem_failed);
    EXPECT_EQ(nic->create_direct_mkey(at(0x1000), 0, MKEY_NONE, key), status::umem_failed);
    EXPECT_EQ(key, nullptr);
    EXPECT_THAT(driver.take_calls(), IsEmpty());
}

TEST_F(MemoryKey, OnlyFlagsOfOneAskForAZeroBasedRegion)
{
    // The flags are compared as a whole: 3 contains the bit of 1 and still gets the plain
    // registration.
    for (const uint32_t flags : {0, 1, 3}) {
        const auto key = make_direct(flags);
        EXPECT_EQ(driver.take_calls().back().name, flags == 1 ? "ibv_reg_mr_iova2" : "ibv_reg_mr");
    }
}

TEST_F(MemoryKey, AReferenceKeyLiesInsideItsParentAndTakesItsNumberAndFlags)
{
    const auto parent = make_direct(MKEY_ZERO_BASED);
    // The second range is the parent's last byte, and the third ends one byte too far. In the
    // fifth, address plus length wraps around to 0x7f12'3456'71ef, which lies inside the parent,
    // so a check of the wrapped end alone would let it pass.
    const struct {
        uintptr_t address;
        size_t length;
        status answer;
    } cases[] = {
        {0x7f12'3456'7100, 0x10000, status::ok},
        {0x7f12'3457'70ff, 1, status::ok},
        {0x7f12'3456'7101, 0x10000, status::out_of_range},
        {0x7f12'3456'70ff, 16, status::out_of_range},
        {0x7f12'3456'7200, SIZE_MAX - 0x10, status::out_of_range},
        {0x7f12'3456'7100, 0, status::invalid_param},
    };
    for (const auto& range : cases)
        EXPECT_EQ(ref_mkey(*nic, at(range.address), range.length).create(parent.get()), range.answer)
            << range.length;

    std::unique_ptr<ref_mkey> key;
    // The adapter answers create_failed where the key's own create() says out_of_range.
    EXPECT_EQ(nic->create_ref_mkey(parent.get(), at(0x1000), 16, key), status::create_failed);
    ASSERT_OK(nic->create_ref_mkey(parent.get(), at(0x7f12'3456'8000), 16, key));
    uint32_t flags = 0;
    EXPECT_OK(key->get_flags(flags));
    EXPECT_EQ(flags, 1U);
    EXPECT_EQ(id_of(*key), id_of(*parent));
}

TEST_F(MemoryKey, APatternKeyDescribesItsRepeatingBlock)
{
    const auto memory = make_direct(MKEY_NONE);
    const auto gap = make_reserved();
    const pattern_mkey_attr entries[] = {{memory.get(), 0x100, 0xc8}, {gap.get(), 0, 0x38}};
    // The low eight bits of this global count become the low byte of the key: 262 & 0xff is 7,
    // seen in the word at 20 and in the id.
    g_mkey_cnt = 255 + 7;
    pattern_mkey key{*nic, at(0x7f12'3456'7100), MKEY_ZERO_BASED, 0x20, entries};
    ASSERT_OK(key.create());

    // A block is 0xc8 + 0x38 = 0x100 bytes, and 0x20 of them give the length 0x2000 at 44. The
    // word at 288 packs the step 0x100 and the size 0xc8 of the first entry.
    EXPECT_TRUE(is_buffer(last_created(), 352,
                          {{0, 0x02000000},
                           {16, 0x00000e00},
                           {20, 0xffffff07},
                           {28, nic->get_pd()},
                           {36, 0x100},
                           {44, 0x2000},
                           {68, 4},
                           {96, 4},
                           {272, 0x100},
                           {276, 0x400},
                           {280, 0x20},
                           {284, 2},
                           {288, 0x010000c8},
                           {292, id_of(*memory)},
                           {296, 0x7f12},
                           {300, 0x34567100},
                           {304, 0x00000038},
                           {308, 0x700},
                           {316, 0x5000}}));
    EXPECT_EQ(id_of(key) & 0xff, 7U);
    size_t length = 0;
    EXPECT_OK(key.get_length(length));
    EXPECT_EQ(length, 0x2000U);
}

TEST_F(MemoryKey, FourEntriesAndTheirHeadTakeEightUnits)
{
    // Five units are rounded up to eight, as the three of the test above are to four. A unit is 16
    // bytes, so the command grows by 64, from 352 to 416.
    const auto gap = make_reserved();
    const std::vector<pattern_mkey_attr> entries(4, {gap.get(), 0, 16});
    pattern_mkey key{*nic, at(0x1'0000'2100), MKEY_NONE, 1, entries};
    ASSERT_OK(key.create());

    const auto command = last_created();
    ASSERT_THAT(command, SizeIs(416));
    EXPECT_EQ(command[71], 8);
    EXPECT_EQ(kestrova::load_big_endian<uint64_t>(&command[32]), 0x1'0000'2100U);
}

TEST_F(MemoryKey, APatternOverAKeyWithoutANumberIsNotSent)
{
    std::unique_ptr<extern_mkey> unnumbered;
    ASSERT_OK(nic->create_extern_mkey(at(0x1000), 64, 0, unnumbered));
    const pattern_mkey_attr entries[] = {{unnumbered.get(), 64, 64}};
    EXPECT_EQ(pattern_mkey(*nic, at(0x1000), MKEY_NONE, 1, entries).create(), status::create_failed);
    EXPECT_THAT(driver.take_calls(), IsEmpty());
}

} // namespace
} // namespace qlam
