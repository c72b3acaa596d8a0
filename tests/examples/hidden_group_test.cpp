// The example programs where a namespace hides the process's memory control group: `ip netns exec`, the way
// onto a real wire, mounts a /sys of its own, in which no control group is to be seen.
#include "control_group.h"
#include "programs.h"

#include <gmock/gmock.h>

#include <optional>
#include <string>
#include <unistd.h>

namespace kestrova::test {
namespace {

using testing::HasSubstr;

constexpr uint64_t mib = uint64_t{1} << 20;

const std::string unseen = "whose limit it cannot read";

/// A named network namespace of the test's own, as a user makes one for the examples, with its loopback
/// interface up. Empty where the process may not make one.
class NamedNamespace {
public:
    static std::optional<NamedNamespace> make()
    {
        const std::string name = "kestrova_hidden_" + std::to_string(getpid());
        if (run("ip netns add " + name).exit_code != 0)
            return std::nullopt;
        NamedNamespace made{name};
        if (run("ip -n " + name + " link set lo up").exit_code != 0)
            return std::nullopt;
        return made;
    }

    NamedNamespace(NamedNamespace&& other) noexcept : name_{std::move(other.name_)} { other.name_.clear(); }
    NamedNamespace& operator=(NamedNamespace&&) = delete;
    ~NamedNamespace()
    {
        if (!name_.empty())
            run("ip netns delete " + name_);
    }

    /// What starts a program inside.
    std::string exec() const { return "ip netns exec " + name_ + " "; }

private:
    explicit NamedNamespace(std::string name) : name_{std::move(name)} {}

    std::string name_;
};

/// Inside, the program is the first process of a namespace of process ids of its own, so that no process
/// that started it can be asked either.
const std::string alone = "unshare --pid --fork --mount-proc ";

class HiddenGroup : public testing::Test {
protected:
    void SetUp() override
    {
        if (sanitized)
            GTEST_SKIP() << "a sanitizer's own memory is not the programs'";
        if (read_file("/proc/self/cgroup").empty())
            GTEST_SKIP() << "this host has no control groups";
        std::optional<NamedNamespace> made = NamedNamespace::make();
        if (!made)
            GTEST_SKIP() << "this process may not make a named network namespace";
        network_.emplace(std::move(*made));
    }

    std::optional<NamedNamespace> network_;
};

TEST_F(HiddenGroup, TheSenderIsRefusedWithTheFiguresOrSaysFirstThatItCannotReadTheLimit)
{
    const std::optional<ControlGroup> group = ControlGroup::make();
    if (!group)
        GTEST_SKIP() << "this process may not make a memory control group";
    // The sender's stream needs some 60 MiB.
    ASSERT_TRUE(group->limit(40 * mib));
    const std::string sender = send + " --seconds 1 " + sdps + "/video.sdp";

    // The shell that started it sees the group.
    const Outcome refused = in_shell(group->join() + " && exec " + network_->exec() + sender);
    EXPECT_EQ(refused.exit_code, 1);
    EXPECT_THAT(refused.said, HasSubstr("status 25 (KVX_ERR_OUT_OF_MEMORY"));
    EXPECT_THAT(refused.said, testing::ContainsRegex("needs [0-9]+ bytes of memory \\("));
    EXPECT_THAT(refused.said, testing::Not(HasSubstr(unseen)));

    // Nothing that it can ask sees the group: it says so before it makes anything, whatever follows.
    const Outcome blind = in_shell(group->join() + " && exec " + network_->exec() + alone + sender);
    const std::string first_line = blind.said.substr(0, blind.said.find('\n'));
    EXPECT_THAT(first_line, HasSubstr("the process is in the memory control group "));
    EXPECT_THAT(first_line, HasSubstr(unseen));
    EXPECT_THAT(first_line, HasSubstr("streams are weighed against the host's memory alone"));
}

TEST_F(HiddenGroup, TheLibrarySaysOnceThatItCannotReadTheLimitHoweverManyStreamsItMakes)
{
    if (demo.empty())
        GTEST_SKIP() << "the demo is built with -DKESTROVA_BUILD_DEMO=ON";
    // Four streams, each weighed.
    const Outcome ran =
        run(network_->exec() + alone + demo + " --seconds 0.2 " + sdps + "/video.sdp " + sdps + "/audio.sdp");
    EXPECT_EQ(ran.exit_code, 0) << ran.said;
    EXPECT_THAT(ran.said, HasSubstr("Every byte arrived as it was sent."));
    const size_t first = ran.said.find(unseen);
    ASSERT_NE(first, std::string::npos) << ran.said;
    EXPECT_EQ(ran.said.find(unseen, first + 1), std::string::npos) << ran.said;
}

} // namespace
} // namespace kestrova::test
