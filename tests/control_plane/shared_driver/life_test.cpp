// The control plane against the driver library as it is delivered.
#include "control_plane/every_object.h"

#include <algorithm>

namespace qlam {
namespace {

using testing::AllOf;
using testing::Contains;
using testing::HasSubstr;
using testing::Not;

/// A query for one object, in raw bytes.
struct Question {
    const char* about;
    std::vector<uint8_t> command;
    size_t reply_size;

    // Both checks are needed. The call can succeed while the adapter reports an error in the first
    // byte of the reply, and the reply starts as zeros, so that byte alone would look like success
    // if nothing had been written.
    bool is_answered(dcmd::ctx& ctx) const
    {
        std::vector<uint8_t> reply(reply_size);
        return ctx.exec_cmd(command, reply) == 0 && reply[0] == 0;
    }
};

// Places each word at its byte offset in big-endian order and leaves the rest zero. An offset plus
// 4 must not exceed the size, since nothing checks it.
std::vector<uint8_t> command_of(size_t size, std::initializer_list<std::pair<size_t, uint32_t>> words)
{
    std::vector<uint8_t> bytes(size);
    for (const auto& [at, word] : words)
        kestrova::store_big_endian<uint32_t>(&bytes[at], word);
    return bytes;
}

// The object numbers are copied into the commands here, so the same questions can be asked again
// after the objects are gone.
std::vector<Question> questions_about(const EveryObject& all)
{
    return {
        {"TIS", command_of(16, {{0, 0x09150000}, {8, id_of(*all.sender)}}), 176},
        {"send queue", command_of(16, {{0, 0x09070000}, {8, id_of(*all.send_queue)}}), 272},
        {"striding queue", command_of(16, {{0, 0x090b0000}, {8, id_of(*all.striding_queue)}}), 272},
        {"placement queue", command_of(16, {{0, 0x090b0000}, {8, id_of(*all.placement_queue)}}), 272},
        {"TIR", command_of(16, {{0, 0x09030000}, {8, id_of(*all.receiver)}}), 272},
        {"node", command_of(16, {{0, 0x0a020000}, {4, 0x22}, {8, id_of(*all.node)}}), 432},
        {"table", command_of(64, {{0, 0x09320000}, {0x14, id_of(*all.table)}}), 64},
    };
}

size_t count_lines(const std::vector<std::string>& lines, const testing::Matcher<std::string>& matcher)
{
    return static_cast<size_t>(std::count_if(lines.begin(), lines.end(), testing::Matches(matcher)));
}

TEST(SharedDriver, EveryKindOfObjectIsCreatedQueriedChangedAndDestroyed)
{
    auto all = std::make_unique<EveryObject>();
    ASSERT_OK(open_first_adapter(all->nic));
    dcmd::ctx& ctx = *all->nic->get_ctx();
    ibv_pd* const domain = ibv_alloc_pd(ctx.get_handle());
    ASSERT_NE(domain, nullptr);
    ASSERT_OK(all->nic->setup_ibv_pd(domain));

    const auto making = traces_of(everything, [&] {
        for (const Step& step : life_of_every_object())
            ASSERT_OK(step.run(*all)) << step.name;
    });
    // A failed ASSERT inside the lambda leaves only the lambda, so the test has to stop here
    // itself before it uses objects that were not made.
    ASSERT_FALSE(HasFailure());
    const std::vector<Question> questions = questions_about(*all);
    for (const Question& question : questions)
        EXPECT_TRUE(question.is_answered(ctx)) << question.about;
    // The domain cannot be freed while objects still use it, which shows that they were really
    // made in it.
    EXPECT_NE(ibv_dealloc_pd(domain), 0);

    // The context stays open meanwhile: closing it would sweep up whatever had been left.
    std::unique_ptr<adapter> nic = std::move(all->nic);
    const auto deleting = traces_of(everything, [&] {
        all.reset();
        for (const Question& question : questions)
            EXPECT_FALSE(question.is_answered(ctx)) << question.about;
        EXPECT_EQ(ibv_dealloc_pd(domain), 0) << "a key or a queue still lives in the domain";
        // Closed inside the traced block so that its lines are counted too. The reference ctx must
        // not be used after this.
        nic.reset();
    });

    const size_t created = count_lines(making, HasSubstr("nibx_ctx: "));
    // Keeps the comparison below from passing with zero on both sides.
    EXPECT_GE(created, 16U);
    EXPECT_EQ(count_lines(deleting, AllOf(HasSubstr("obj::destroyed"), HasSubstr(" ret=0 "))), created);
    EXPECT_THAT(deleting, Not(Contains(HasSubstr("~umem: dereg"))));
}

} // namespace
} // namespace qlam
