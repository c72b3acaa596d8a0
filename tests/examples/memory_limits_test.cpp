// The example programs in a container of any size, and under any limit of address space: each runs, or is
// refused with 25 and the figures of what its stream needs. None is killed, none fails on an allocation.
#include "control_group.h"
#include "programs.h"

#include <gmock/gmock.h>

#include <filesystem>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

namespace kestrova::test {
namespace {

namespace fs = std::filesystem;

constexpr uint64_t mib = uint64_t{1} << 20;

const std::string picture =
    (fs::temp_directory_path() / ("kestrova_examples_" + std::to_string(getpid()) + ".png")).string();

/// A run of one of the programs, and what else it may end with beside running through or being refused.
struct Program {
    const char* name;
    std::string command;
    /// What it says when it runs through to its end, and how it exits then.
    const char* ran;
    int ran_exit;
    /// The sizes to try, in MiB: around what it needs.
    uint64_t least_mib;
    uint64_t most_mib;
};

std::vector<Program> programs()
{
    std::vector<Program> all{
        {"send", send + " --seconds 1 " + sdps + "/video.sdp", "packets to 239.21.10.20:50020", 0, 48, 60},
        // Nothing reaches it from another process on 127.0.0.1, so that it runs through to "nothing came".
        {"receive", receive + " --seconds 1 127.0.0.1 239.1.1.1 5004", "error: nothing came to", 1, 94, 106},
    };
    if (!demo.empty())
        all.push_back(
            {"demo",
             demo + " --seconds 1 --picture " + picture + " " + sdps + "/video.sdp " + sdps + "/audio.sdp",
             "Every byte arrived as it was sent.", 0, 144, 160});
    return all;
}

/// Run through, or refused with 25 and the figures; never ended by a signal or an allocation that failed.
void expect_ran_or_was_refused(const Outcome& result, const Program& program)
{
    EXPECT_NE(result.exit_code, -1) << "ended by a signal";
    EXPECT_THAT(result.said, testing::Not(testing::HasSubstr("bad_alloc")));
    if (result.said.find(program.ran) != std::string::npos) {
        EXPECT_EQ(result.exit_code, program.ran_exit);
        return;
    }
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_THAT(result.said, testing::HasSubstr("status 25 (KVX_ERR_OUT_OF_MEMORY"));
    EXPECT_THAT(result.said, testing::ContainsRegex("needs [0-9]+ bytes of (memory|address space) \\("));
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool sanitized = true;
#else
constexpr bool sanitized = false;
#endif

TEST(ExamplesInLittleMemory, RunOrAreRefusedInAControlGroupOfAnySize)
{
    if (sanitized)
        GTEST_SKIP() << "a sanitizer's own memory is not the programs'";
    std::optional<ControlGroup> group = ControlGroup::make();
    if (!group)
        GTEST_SKIP() << "this process may not make a memory control group";
    for (const Program& program : programs()) {
        // Every size in the range, in steps of 1 MiB: a stream that is weighed short by a little is killed in
        // a band of no more than that. And one that holds it easily.
        std::vector<uint64_t> sizes;
        for (uint64_t size = program.least_mib; size <= program.most_mib; ++size)
            sizes.push_back(size);
        sizes.push_back(program.most_mib + 64);
        bool ran = false;
        for (const uint64_t size : sizes) {
            SCOPED_TRACE(std::string{program.name} + " in " + std::to_string(size) + " MiB");
            ASSERT_TRUE(group->limit(size * mib));
            const Outcome result = in_shell(group->join() + " && exec " + program.command);
            expect_ran_or_was_refused(result, program);
            ran = result.said.find(program.ran) != std::string::npos;
        }
        EXPECT_TRUE(ran) << program.name << " did not run with room to spare";
    }
    fs::remove(picture);
}

TEST(ExamplesInLittleMemory, RunOrAreRefusedUnderAnyLimitOfAddressSpace)
{
    if (sanitized)
        GTEST_SKIP() << "a sanitizer reserves more address space than any such limit";
    for (const Program& program : programs()) {
        // Where not even the library's threads fit, the program says so and fails, as it does for any error.
        for (const uint64_t size : {8, 16}) {
            SCOPED_TRACE(std::string{program.name} + " within " + std::to_string(size) + " MiB");
            const Outcome result =
                in_shell("ulimit -v " + std::to_string(size * 1024) + " && exec " + program.command);
            EXPECT_EQ(result.exit_code, 1);
            EXPECT_THAT(result.said, testing::HasSubstr("error: "));
        }
        // From a limit that leaves the program little beside its libraries to one that leaves it room.
        for (uint64_t size = program.least_mib; size <= 3 * program.most_mib; size += program.most_mib / 6) {
            SCOPED_TRACE(std::string{program.name} + " within " + std::to_string(size) + " MiB");
            const Outcome result =
                in_shell("ulimit -v " + std::to_string(size * 1024) + " && exec " + program.command);
            expect_ran_or_was_refused(result, program);
        }
    }
    fs::remove(picture);
}

} // namespace
} // namespace kestrova::test
