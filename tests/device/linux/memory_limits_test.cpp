// What the host could give a stream, where a control group or a limit of address space holds the process to
// less than the machine has free.

#include "platform/linux/memory_limits.h"
#include "platform/memory.h"

#include <gmock/gmock.h>

#include <fstream>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kestrova::test {
namespace {

namespace fs = std::filesystem;
using platform::control_group_room;
using platform::memory_group;

constexpr uint64_t mib = uint64_t{1} << 20;

/// A tree of control groups as the host mounts them.
class ControlGroups : public testing::Test {
protected:
    void write(const std::string& file, const std::string& text)
    {
        fs::create_directories((mounts / file).parent_path());
        std::ofstream{mounts / file} << text;
    }

    /// What the group that `membership` names may take, as seen from these folders; empty without a group.
    static platform::GroupRoom room(std::string_view membership, const std::vector<fs::path>& places)
    {
        const std::optional<platform::MemoryGroup> group = memory_group(membership);
        return group ? control_group_room(places, *group) : platform::GroupRoom{};
    }
    std::optional<uint64_t> room(std::string_view membership) const
    {
        return room(membership, {mounts}).bytes;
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
        {"5:cpu,memory:/machine/box\n", 1500},
        {"3:cpu,cpuacct:/\n", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [membership, room] : cases) {
        SCOPED_TRACE(membership);
        EXPECT_EQ(this->room(membership), room);
    }
}

TEST_F(ControlGroups, AGroupOverItsLimitHasNoRoomAndOneWithoutLimitsAnyRoom)
{
    write("full/memory.max", "1000\n");
    write("full/memory.current", "1200\n");
    write("free/memory.max", "max\n");
    write("free/memory.current", "1200\n");
    EXPECT_EQ(room("0::/full\n"), 0u);
    EXPECT_EQ(room("0::/free\n"), std::nullopt);
}

TEST_F(ControlGroups, AGroupThatTheProcessCannotSeeIsReadWhereAnotherProcessSeesItOrSaidToBeUnseen)
{
    // What `ip netns exec` leaves at /sys/fs/cgroup: an empty folder. A process that started this one may see
    // the groups, or may be out of reach, as if its folder were missing.
    write("memory/box/memory.limit_in_bytes", "2000\n");
    write("memory/box/memory.usage_in_bytes", "700\n");
    write("cgroup.controllers", "cpu memory\n");
    write("box/memory.max", "1000\n");
    write("box/memory.current", "100\n");
    const fs::path empty = mounts / "empty";
    fs::create_directories(empty);
    const fs::path missing = mounts / "missing";
    // Control groups without memory's hierarchy, where it has one of its own, or without the unified one.
    write("other/cpu/cpu.shares", "1024\n");
    const fs::path other = mounts / "other";

    const std::string separate = "4:memory:/box\n0::/\n";
    const std::string unified = "0::/box\n";
    const struct {
        std::string membership;
        std::vector<fs::path> places;
        std::optional<uint64_t> bytes;
        bool is_unseen;
    } cases[] = {
        {separate, {empty, missing, mounts}, 1300, false},
        {separate, {mounts, empty}, 1300, false},
        {separate, {other, mounts}, 1300, false},
        {separate, {empty, missing}, std::nullopt, true},
        {separate, {}, std::nullopt, true},
        {unified, {empty, mounts}, 900, false},
        {unified, {other, mounts}, std::nullopt, false},
        {unified, {missing}, std::nullopt, true},
    };
    for (const auto& [membership, places, bytes, is_unseen] : cases) {
        SCOPED_TRACE(membership + testing::PrintToString(places));
        const platform::GroupRoom read = room(membership, places);
        EXPECT_EQ(read.bytes, bytes);
        EXPECT_EQ(read.is_unseen, is_unseen);
    }
}

/// What a child's checks found; it exits with one of these.
enum ChildOutcome { holds = 0, fails = 1, cannot_try = 2 };

ChildOutcome outcome_of(pid_t child)
{
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return fails;
    return static_cast<ChildOutcome>(WEXITSTATUS(status));
}

TEST(AvailableMemory, ReadsAGroupThatTheProcessCannotSeeThroughTheProcessThatStartedItOrSaysItIsUnseen)
{
    std::ifstream membership_file{"/proc/self/cgroup"};
    const std::string membership{std::istreambuf_iterator<char>{membership_file}, {}};
    const std::optional<platform::MemoryGroup> group = memory_group(membership);
    if (!group)
        GTEST_SKIP() << "the process is in no memory control group";

    // What the group leaves the test; a child's reading may differ by what the processes take meanwhile.
    const std::filesystem::path own_mounts[] = {"/sys/fs/cgroup"};
    const platform::GroupRoom seen = control_group_room(own_mounts, *group);
    const auto is_about = [&](const platform::GroupRoom& read) {
        constexpr uint64_t leeway = 64 * mib;
        if (read.is_unseen || read.bytes.has_value() != seen.bytes.has_value())
            return false;
        return !read.bytes ||
               (*read.bytes > *seen.bytes ? *read.bytes - *seen.bytes : *seen.bytes - *read.bytes) < leeway;
    };

    // A child in a mount namespace of its own whose /sys/fs/cgroup is empty, as `ip netns exec` makes it.
    const pid_t child = fork();
    if (child == 0) {
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount("hidden", "/sys/fs/cgroup", "tmpfs", 0, nullptr) != 0)
            _exit(cannot_try);
        if (!platform::available_memory().unseen_group.empty() ||
            !is_about(control_group_room(platform::ancestors_mounts(), *group)))
            _exit(fails);
        // Its own child, the first process of a namespace of process ids, has no process above it to ask.
        if (unshare(CLONE_NEWPID) != 0)
            _exit(cannot_try);
        const pid_t first = fork();
        if (first == 0) {
            if (mount("proc", "/proc", "proc", 0, nullptr) != 0)
                _exit(cannot_try);
            const platform::AvailableMemory host = platform::available_memory();
            _exit(host.known && host.unseen_group == group->path ? holds : fails);
        }
        _exit(outcome_of(first));
    }
    const ChildOutcome outcome = outcome_of(child);
    if (outcome == cannot_try)
        GTEST_SKIP() << "this process may not make namespaces of its own";
    EXPECT_EQ(outcome, holds);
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
