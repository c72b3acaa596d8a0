// The example programs in a container of any size, and under any limit of address space: each runs, or is
// refused with 25 and the figures of what its stream needs. None is killed, none fails on an allocation.
#include "programs.h"

#include <gmock/gmock.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace kestrova::test {
namespace {

namespace fs = std::filesystem;

constexpr uint64_t mib = uint64_t{1} << 20;

/// A script of the shell's own words, such as `ulimit`, which `run` would take for a program.
Outcome in_shell(const std::string& script)
{
    return run("sh -c '" + script + "'");
}

std::string read_file(const fs::path& path)
{
    std::ifstream file{path};
    return {std::istreambuf_iterator<char>{file}, {}};
}

/// A memory control group of the test's own below the one that the test runs in, for one program at a time;
/// empty where the process may not make one, or where no memory controller is there to limit it.
class ControlGroup {
public:
    static std::optional<ControlGroup> make()
    {
        std::istringstream membership{read_file("/proc/self/cgroup")};
        std::optional<fs::path> separate;
        std::optional<fs::path> unified;
        for (std::string line; std::getline(membership, line);) {
            const size_t first = line.find(':');
            const size_t second = line.find(':', first + 1);
            if (first == std::string::npos || second == std::string::npos)
                continue;
            const std::string controllers = line.substr(first + 1, second - first - 1);
            const std::string path = line.substr(second + 2);
            if (controllers == "memory")
                separate = fs::path{"/sys/fs/cgroup/memory"} / path;
            else if (controllers.empty())
                unified = fs::path{"/sys/fs/cgroup"} / path;
        }
        const std::string name = "kestrova_examples_" + std::to_string(getpid());
        // Where memory has a hierarchy of its own, that one limits it.
        if (separate && make_below(*separate / name, "memory.limit_in_bytes"))
            return ControlGroup{*separate / name, "memory.limit_in_bytes", "memory.memsw.limit_in_bytes"};
        if (!separate && unified && make_below(*unified / name, "memory.max"))
            return ControlGroup{*unified / name, "memory.max", "memory.swap.max"};
        return std::nullopt;
    }

    ControlGroup(ControlGroup&& other) noexcept
        : path_{std::move(other.path_)}, limit_{other.limit_}, swap_{other.swap_}
    {
        other.path_.clear();
    }
    ControlGroup& operator=(ControlGroup&&) = delete;
    ~ControlGroup()
    {
        if (!path_.empty())
            rmdir(path_.c_str());
    }

    /// Nothing is swapped out instead. A limit below what the group holds is refused, and a separate
    /// hierarchy refuses a limit of memory and swap below the limit of memory.
    bool limit(uint64_t bytes) const
    {
        const bool separate = limit_ == std::string{"memory.limit_in_bytes"};
        const bool has_swap = fs::exists(path_ / swap_);
        if (separate && has_swap)
            std::ofstream{path_ / swap_} << -1;
        std::ofstream{path_ / limit_} << bytes;
        if (has_swap)
            std::ofstream{path_ / swap_} << (separate ? bytes : 0);
        // The kernel keeps whole pages.
        const std::string set = read_file(path_ / limit_);
        return !set.empty() && set != "max\n" && std::stoull(set) <= bytes && std::stoull(set) + 4096 > bytes;
    }

    /// A shell command that moves the shell into the group.
    std::string join() const { return "echo $$ > " + (path_ / "cgroup.procs").string(); }

private:
    ControlGroup(fs::path path, const char* limit, const char* swap)
        : path_{std::move(path)}, limit_{limit}, swap_{swap}
    {}

    static bool make_below(const fs::path& path, const char* limit_file)
    {
        std::error_code error;
        if (!fs::create_directory(path, error))
            return false;
        if (fs::exists(path / limit_file) && access((path / "cgroup.procs").c_str(), W_OK) == 0)
            return true;
        rmdir(path.c_str());
        return false;
    }

    fs::path path_;
    const char* limit_;
    const char* swap_;
};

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
