// What the host could give a stream, where a control group or a limit of address space holds the process to
// less than the machine has free.

#include "platform/linux/memory_limits.h"
#include "platform/memory.h"

#include <gmock/gmock.h>

#include <fstream>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kestrova::test {
namespace {

namespace fs = std::filesystem;
using platform::control_group_room;

constexpr uint64_t mib = uint64_t{1} << 20;

/// A tree of control groups as the host mounts them.
class ControlGroups : public testing::Test {
protected:
    void write(const std::string& file, const std::string& text)
    {
        fs::create_directories((mounts / file).parent_path());
        std::ofstream{mounts / file} << text;
    }

    void TearDown() override { fs::remove_all(mounts); }

    const fs::path mounts =
        fs::temp_directory_path() / ("kestrova-cgroups-" + std::to_string(getpid()) + "-" +
                                     testing::UnitTest::GetInstance()->current_test_info()->name());
};

TEST_F(ControlGroups, TheTightestGroupAboveTheProcessLimitsIt)
{
    // Unified: the group may have 1000 and holds 600, of which 100 is page cache that it may drop and 50
    // shared memory that it may not; the one above it has no limit, and the top may have 100,000.
    write("media/rx/memory.max", "1000\n");
    write("media/rx/memory.current", "600\n");
    write("media/rx/memory.stat", "anon 450\nfile 150\nkernel 0\nshmem 50\n");
    write("media/memory.max", "max\n");
    write("media/memory.current", "4800\n");
    write("memory.max", "100000\n");
    write("memory.current", "4800\n");
    // A roomy group in a tight one.
    write("tight/roomy/memory.max", "10000\n");
    write("tight/roomy/memory.current", "100\n");
    write("tight/memory.max", "300\n");
    write("tight/memory.current", "250\n");
    // Memory with a hierarchy of its own, whose groups this process sees only from the top: a container.
    write("memory/memory.limit_in_bytes", "2000\n");
    write("memory/memory.usage_in_bytes", "700\n");
    write("memory/memory.stat", "cache 300\nshmem 100\ntotal_cache 250\ntotal_shmem 50\n");

    const struct {
        const char* membership;
        std::optional<uint64_t> room;
    } cases[] = {
        {"0::/media/rx\n", 500},
        {"0::/media\n", 95'200},
        {"0::/other\n", 95'200},
        {"0::/tight/roomy\n", 50},
        {"0::/media/rx/../../tight/roomy\n", 50},
        {"4:memory:/machine/box\n0::/media/rx\n", 1500},
        {"3:cpu,cpuacct:/\n", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [membership, room] : cases) {
        SCOPED_TRACE(membership);
        EXPECT_EQ(control_group_room(mounts, membership), room);
    }
}

TEST_F(ControlGroups, AGroupOverItsLimitHasNoRoomAndOneWithoutLimitsAnyRoom)
{
    write("full/memory.max", "1000\n");
    write("full/memory.current", "1200\n");
    write("free/memory.max", "max\n");
    write("free/memory.current", "1200\n");
    EXPECT_EQ(control_group_room(mounts, "0::/full\n"), 0u);
    EXPECT_EQ(control_group_room(mounts, "0::/free\n"), std::nullopt);
}

TEST(AvailableMemory, StaysWithinTheLimitOfAddressSpace)
{
    // In a child, since the limit cannot be lifted again.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        rlimit limit{};
        getrlimit(RLIMIT_AS, &limit);
        if (limit.rlim_cur != RLIM_INFINITY)
            _exit(2);
        std::ifstream status{"/proc/self/status"};
        std::string label;
        uint64_t vm_kib = 0;
        while (status >> label && label != "VmSize:")
            status.ignore(1 << 20, '\n');
        status >> vm_kib;
        limit.rlim_cur = vm_kib * 1024 + 256 * mib;
        if (setrlimit(RLIMIT_AS, &limit) != 0)
            _exit(3);
        const std::optional<uint64_t> room = platform::address_space_room();
        const platform::AvailableMemory host = platform::available_memory();
        const bool holds = room && *room > 128 * mib && *room <= 256 * mib && host.address_space &&
                           *host.address_space <= *room && *host.address_space > 128 * mib;
        _exit(holds ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 2)
        GTEST_SKIP() << "the process already has a limit of address space";
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

} // namespace
} // namespace kestrova::test
