// The example programs in a container of any size, and under any limit of address space: each runs, or is
// refused with 25 and the figures of what its stream needs. None is killed, none fails on an allocation.
#include "control_group.h"
#include "programs.h"

#include <gmock/gmock.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace kestrova::test {
namespace {

namespace fs = std::filesystem;

constexpr uint64_t mib = uint64_t{1} << 20;

/// Sizes in MiB, from the least to the most.
struct Sizes {
    uint64_t least;
    uint64_t most;
    uint64_t step;
};

/// A run of one of the programs, and what else it may end with beside running through or being refused.
struct Program {
    std::string name;
    std::string command;
    /// What it says when it runs through to its end, and how it exits then.
    const char* ran;
    int ran_exit;
    /// Around what it needs, in steps of 1 MiB: a stream that is weighed short by a little is killed in a
    /// band of no more than that.
    Sizes groups;
    /// A group that holds it easily.
    uint64_t spare_mib;
    /// From a limit that leaves the program little beside its libraries to one that leaves it room.
    Sizes address_space;
};

class ExamplesInLittleMemory : public testing::Test {
protected:
    ExamplesInLittleMemory() { fs::create_directories(folder_); }
    ~ExamplesInLittleMemory() override { fs::remove_all(folder_); }

    std::vector<Program> programs() const
    {
        std::vector<Program> all{
            {"send",
             send + " --seconds 1 " + sdps + "/video.sdp",
             "packets to 239.21.10.20:50020",
             0,
             {48, 60, 1},
             124,
             {48, 180, 10}},
            // Nothing reaches it from another process on 127.0.0.1, so that it runs through to "nothing
            // came".
            {"receive",
             receive + " --seconds 1 127.0.0.1 239.1.1.1 5004",
             "error: nothing came to",
             1,
             {94, 106, 1},
             170,
             {94, 318, 17}},
        };
        if (demo.empty())
            return all;
        const auto demo_of = [&](const std::string& video, const std::string& audio) {
            return demo + " --seconds 1 --picture " + (folder_ / "picture.png").string() + " " + video + " " +
                   audio;
        };
        const char* const checked = "Every byte arrived as it was sent.";
        all.push_back({"demo",
                       demo_of(sdps + "/video.sdp", sdps + "/audio.sdp"),
                       checked,
                       0,
                       {134, 150, 1},
                       214,
                       {144, 480, 26}});
        // Its video sender alone needs 190 MB, so a small group is refused at its first stream.
        const std::string uhd =
            changed_sdp("video.sdp", {{"width=1920; height=1080", "width=3840; height=2160"}});
        const std::string channels = changed_sdp("audio.sdp", {{"L24/48000/2", "L24/48000/16"},
                                                               {"(ST)", "(SGRP,SGRP,SGRP,SGRP)"},
                                                               {"a=ptime:1\n", "a=ptime:0.125\n"}});
        all.push_back({"demo of 2160p60 and 16 channels",
                       demo_of(uhd, channels),
                       checked,
                       0,
                       {2, 60, 1},
                       1024,
                       {40, 80, 1}});
        return all;
    }

private:
    /// One of the examples' descriptions, changed, in a file of the test's.
    std::string changed_sdp(const std::string& name,
                            const std::vector<std::pair<std::string, std::string>>& changes) const
    {
        const fs::path path = folder_ / ("changed_" + name);
        std::ofstream{path, std::ios::binary} << example_sdp(name, changes);
        return path.string();
    }

    fs::path folder_ = fs::temp_directory_path() / ("kestrova_little_memory_" + std::to_string(getpid()));
};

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

TEST_F(ExamplesInLittleMemory, RunOrAreRefusedInAControlGroupOfAnySize)
{
    if (sanitized)
        GTEST_SKIP() << "a sanitizer's own memory is not the programs'";
    std::optional<ControlGroup> group = ControlGroup::make();
    if (!group)
        GTEST_SKIP() << "this process may not make a memory control group";
    for (const Program& program : programs()) {
        std::vector<uint64_t> sizes;
        for (uint64_t size = program.groups.least; size <= program.groups.most; size += program.groups.step)
            sizes.push_back(size);
        sizes.push_back(program.spare_mib);
        bool ran = false;
        for (const uint64_t size : sizes) {
            SCOPED_TRACE(program.name + " in " + std::to_string(size) + " MiB");
            ASSERT_TRUE(group->limit(size * mib));
            const Outcome result = in_shell(group->join() + " && exec " + program.command);
            expect_ran_or_was_refused(result, program);
            ran = result.said.find(program.ran) != std::string::npos;
        }
        EXPECT_TRUE(ran) << program.name << " did not run with room to spare";
    }
}

TEST_F(ExamplesInLittleMemory, RunOrAreRefusedUnderAnyLimitOfAddressSpace)
{
    if (sanitized)
        GTEST_SKIP() << "a sanitizer reserves more address space than any such limit";
    for (const Program& program : programs()) {
        // Where not even the library's threads fit, the program says so and fails, as it does for any error.
        for (const uint64_t size : {8, 16}) {
            SCOPED_TRACE(program.name + " within " + std::to_string(size) + " MiB");
            const Outcome result =
                in_shell("ulimit -v " + std::to_string(size * 1024) + " && exec " + program.command);
            EXPECT_EQ(result.exit_code, 1);
            EXPECT_THAT(result.said, testing::HasSubstr("error: "));
        }
        const Sizes& sizes = program.address_space;
        for (uint64_t size = sizes.least; size <= sizes.most; size += sizes.step) {
            SCOPED_TRACE(program.name + " within " + std::to_string(size) + " MiB");
            const Outcome result =
                in_shell("ulimit -v " + std::to_string(size * 1024) + " && exec " + program.command);
            expect_ran_or_was_refused(result, program);
        }
    }
}

} // namespace
} // namespace kestrova::test
