/*
 * Creates a send queue with a 32 MiB ring and asks the kernel, through mincore, which of its pages
 * are in memory, expecting none away from the two ends.
 */
#include "control_plane/fixture.h"

#include <algorithm>
#include <sys/mman.h>

namespace qlam {
namespace {

using SendRing = OpenAdapterTest;

TEST_F(SendRing, KeepsItsWholeSizeWithoutBecomingResident)
{
    const auto completions = make_cq();
    tis sender{nic->get_ctx()};
    ASSERT_OK(sender.create({.flags = 0x2, .transport_domain = nic->get_td()}));
    const pacing_attr unlimited[1];
    std::unique_ptr<pp_sq> queue;
    const auto traces = traces_of(everything, [&] {
        EXPECT_OK(nic->create_pp_sq({unlimited, sender.get_tisn(), id_of(*completions), 32768, 64}, queue));
    });
    ASSERT_NE(queue, nullptr);
    EXPECT_THAT(traces, testing::Contains(testing::ContainsRegex("create_pp_sq Buf: .* sz: 0x2000000 ")));

    // A huge page that a neighbouring mapping has touched may reach into either end.
    constexpr size_t huge_page = 2 << 20;
    // mincore fills one byte for each page, and only the lowest bit tells whether the page is
    // resident. The 28 MiB between the ends need 7168 bytes with pages of 4096.
    std::vector<unsigned char> pages((0x2000000 - 2 * huge_page) / kestrova::platform::page_size());
    ASSERT_EQ(mincore(static_cast<uint8_t*>(queue->get_wq_buf()) + huge_page, 0x2000000 - 2 * huge_page,
                      pages.data()),
              0);
    EXPECT_EQ(std::count_if(pages.begin(), pages.end(), [](unsigned char page) { return page & 1; }), 0);
}

} // namespace
} // namespace qlam
