// Stream creation in a process that may map no more memory than it has.
#include "rig/rig.h"

#include <cstdlib>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace kestrova::test {
namespace {

size_t mapped_bytes()
{
    size_t pages = 0;
    std::ifstream{"/proc/self/statm"} >> pages;
    return pages * static_cast<size_t>(sysconf(_SC_PAGESIZE));
}

/// Runs `create` with the address space held to little more than what is mapped now, and with the heap's room
/// for blocks of a mebibyte or more taken up, so that a session's 2 MiB ring for its statistics cannot be
/// had. Small blocks are still there.
kvx_status_t without_new_mappings(const std::function<kvx_status_t()>& create)
{
    constexpr size_t large_block = size_t{1} << 20;
    // Less than the ring, and room for the few pages that a thread which is only now starting may map, such
    // as the signal stack that the sanitizers give it.
    constexpr size_t small_mappings = size_t{1} << 20;
    struct Free {
        void operator()(void* block) const { std::free(block); }
    };

    rlimit usual{};
    getrlimit(RLIMIT_AS, &usual);
    const rlimit held{mapped_bytes() + small_mappings, usual.rlim_max};
    EXPECT_EQ(setrlimit(RLIMIT_AS, &held), 0);
    // Earlier streams left room in the heap, which needs no new page.
    std::vector<std::unique_ptr<void, Free>> room;
    while (void* const block = std::malloc(large_block))
        room.emplace_back(block);
    const kvx_status_t status = create();
    setrlimit(RLIMIT_AS, &usual);
    return status;
}

kvx_status_t create_output(kvx_stream_id& id)
{
    const sockaddr_in local = socket_address("127.0.0.1", 4000);
    const kvx_out_gen_stream_params record{.local_addr = &local, .packets_per_chunk = 4};
    return kvx_out_create_gen_stream(&record, &id);
}

kvx_status_t create_input(kvx_stream_id& id)
{
    const sockaddr_in nic = socket_address("127.0.0.1");
    kvx_in_memblock payload{.min_size = 200, .max_size = 200};
    kvx_in_buffer_attr attr{.num_of_elems = 4096, .data = &payload};
    return kvx_in_create_stream(KVX_UDP_PAYLOAD, &nic, &attr, KVX_TS_RAW_NANOSECONDS, 0, &id);
}

TEST(AddressSpace, ASessionWhoseRingCannotBeAllocatedIsOutOfMemoryInEitherRegistry)
{
    const struct {
        const char* registry;
        kvx_status_t (*create)(kvx_stream_id&);
        kvx_status_t (*destroy)(kvx_stream_id);
    } cases[] = {{"transmit", create_output, kvx_out_destroy_stream},
                 {"receive", create_input, kvx_in_destroy_stream}};
    for (const auto& each : cases) {
        SCOPED_TRACE(each.registry);
        Rig rig;
        kvx_stream_id id = -1;
        EXPECT_EQ(without_new_mappings([&] { return each.create(id); }), 25u);
        EXPECT_TRUE(
            rig.log.has(LogLevel::error, "failed allocating session No memory for session stat buffer"));
        EXPECT_FALSE(rig.log.has(LogLevel::critical, "No memory"));

        ASSERT_EQ(each.create(id), 0u) << "the failed stream leaves nothing in the way of the next";
        EXPECT_EQ(id & 0x7FF, 0) << "it left its slot empty";
        EXPECT_EQ(each.destroy(id), 0u);
    }
}

} // namespace
} // namespace kestrova::test
