// The header asserts the layout of its records itself, but cannot do so for bit-fields and macros.
#include <kestrova/kestrova.h>

#include <array>
#include <bit>
#include <gmock/gmock.h>

namespace {

TEST(PublicHeader, TheLinkLayerOfAFlowHasOneLayoutOnEveryHost)
{
    const kvx_flow_l2 l2{.src_mac = 0x010203040506, .dst_mac = 0x111213141516, .vlan_id = 0x0ABC};

    EXPECT_THAT((std::bit_cast<std::array<uint8_t, 16>>(l2)),
                testing::ElementsAre(6, 5, 4, 3, 2, 1, 0, 0, 0x16, 0x15, 0x14, 0x13, 0x12, 0x11, 0xBC, 0x0A));
}

TEST(PublicHeader, TheEcpriWordHasEachIdInItsBits)
{
    EXPECT_EQ(KVX_ECPRI_MATCH(0x1234, 0x5, 0x26, 0xFFF), 0x3FFE651234u);
}

} // namespace
