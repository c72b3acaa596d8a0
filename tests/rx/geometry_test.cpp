/*
 * Checks a table of element counts against the number of WQEs and the strides per WQE that they
 * lead to.
 */
#include "rx/buffer_size.h"

#include <gtest/gtest.h>

namespace kestrova {
namespace {

TEST(Geometry, FollowsFromTheElementCount)
{
    struct Case {
        uint32_t elements;
        bool single_wqe;
        uint32_t wqe_count;
        uint32_t strides_per_wqe;
    };
    // The strides double first: 4097 elements need 4 * 2048. At 65536 strides the WQE count grows
    // instead, rounded down, so 327,679 stays at 4 and 5 * 65536 = 327,680 gives 5. A single WQE
    // for 0x80000001 elements would need 2^32 strides, which 32 bits cannot hold, and gives 0.
    const Case cases[] = {
        {0, false, 4, 1024},
        {4096, false, 4, 1024},
        {4097, false, 4, 2048},
        {327'679, false, 4, 65536},
        {327'680, false, 5, 65536},
        {2'000'000, false, 20, 65536},
        {0, true, 1, 0},
        {1000, true, 1, 1024},
        {0x8000'0001, true, 1, 0},
    };
    for (const Case& c : cases) {
        const WqeGeometry geometry = wqe_geometry(c.elements, c.single_wqe);
        EXPECT_EQ(std::pair(geometry.wqe_count, geometry.strides_per_wqe),
                  std::pair(c.wqe_count, c.strides_per_wqe))
            << c.elements;
    }
}

} // namespace
} // namespace kestrova
