// Makes each driver call in the life of each kind of object fail in turn.
#include "control_plane/every_object.h"
#include "control_plane/fixture.h"

namespace qlam {
namespace {

using testing::IsEmpty;

class FailureSweep : public DriverTest {
protected:
    /// The step's answer when its n-th driver call fails; nothing when it makes fewer calls.
    std::optional<status> fail_in_step(size_t step, size_t n)
    {
        EveryObject all;
        EXPECT_OK(open_first_adapter(all.nic));
        for (size_t before = 0; before < step; ++before)
            EXPECT_OK(steps[before].run(all)) << steps[before].name;

        driver.fail_call(n);
        const status ret = steps[step].run(all);
        const bool failed = driver.a_call_failed();
        driver.fail_call(0);
        if (failed)
            return ret;
        EXPECT_OK(ret);
        return std::nullopt;
    }

    const std::vector<Step> steps = life_of_every_object();
};

TEST_F(FailureSweep, EveryFailedDriverCallGivesItsStatusAndLeavesNothingAlive)
{
    for (size_t step = 0; step < steps.size(); ++step) {
        SCOPED_TRACE(steps[step].name);
        std::vector<status> answers;
        while (const std::optional<status> answer = fail_in_step(step, answers.size() + 1)) {
            answers.push_back(*answer);
            ASSERT_THAT(driver.live_objects(), IsEmpty()) << "after call " << answers.size() << " failed";
        }
        EXPECT_EQ(answers, steps[step].failures);
        ASSERT_THAT(driver.live_objects(), IsEmpty());
        // A second release of anything, or one out of order, would have been refused.
        ASSERT_THAT(driver.refusals(), IsEmpty());
    }
}

TEST_F(FailureSweep, AFailedCallWhileListingAndOpeningLeavesNoContext)
{
    std::vector<status> answers;
    for (size_t n = 1; n <= 4; ++n) {
        driver.fail_call(n);
        answers.push_back(open_first_adapter(nic));
        EXPECT_THAT(driver.live_objects(), IsEmpty());
    }
    // No list; then a device that cannot be queried, or tried, is not listed; then it cannot be opened.
    EXPECT_THAT(answers, testing::ElementsAre(status::no_device, status::out_of_range, status::out_of_range,
                                              status::no_device));
    refusals_are_expected = true;
}

} // namespace
} // namespace qlam
