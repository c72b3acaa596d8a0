// An adapter on the linked-in driver, and a view of the commands that reach it.
#pragma once

#include "adapter/test_handle.h"
#include "control_plane/control_support.h"

#include <map>

namespace qlam {

/// The big-endian words of a buffer that are not zero, by their byte offsets.
using Words = std::map<size_t, uint32_t>;

/// Stands for a number that the adapter chose and the library does not show.
constexpr uint32_t some_id = 0x1d1d1d1d;

/// Holds the whole buffer against `expected`: a word that is not named there must be zero.
inline testing::AssertionResult is_buffer(std::span<const uint8_t> bytes, size_t size, const Words& expected)
{
    if (bytes.size() != size)
        return testing::AssertionFailure() << "the buffer has " << bytes.size() << " bytes";

    std::ostringstream faults;
    for (size_t at = 0; at < size; at += 4) {
        const auto word = kestrova::load_big_endian<uint32_t>(&bytes[at]);
        const uint32_t wanted = expected.contains(at) ? expected.at(at) : 0;
        if (wanted == some_id ? word == 0 : word != wanted)
            faults << std::hex << "\n  at 0x" << at << ": 0x" << word << ", not 0x" << wanted;
    }
    return faults.str().empty() ? testing::AssertionSuccess() : testing::AssertionFailure() << faults.str();
}

/// A test fails if it leaves an object alive, or if the adapter refused something that it was not meant to.
class DriverTest : public testing::Test {
protected:
    DriverTest() { driver.keep_calls(); }

    void TearDown() override
    {
        nic.reset();
        provider::forget_devices();
        EXPECT_THAT(driver.live_objects(), testing::IsEmpty());
        if (!refusals_are_expected) {
            EXPECT_THAT(driver.refusals(), testing::IsEmpty());
        }
    }

    /// What each call of this name has carried, since the last look at the calls.
    std::vector<std::vector<uint8_t>> take(const std::string& name)
    {
        std::vector<std::vector<uint8_t>> buffers;
        for (nibx::DriverCall& call : driver.take_calls()) {
            if (call.name == name)
                buffers.push_back(std::move(call.bytes));
        }
        return buffers;
    }

    std::vector<uint8_t> last(const std::string& name)
    {
        const auto buffers = take(name);
        return buffers.empty() ? std::vector<uint8_t>{} : buffers.back();
    }

    std::vector<uint8_t> last_created() { return last("nibx_obj_create"); }

    void fail_every(const std::string& name)
    {
        driver.fail_calls_if([name](const nibx::DriverCall& call) { return call.name == name; });
    }

    nibx::TestHandle driver;
    std::unique_ptr<adapter> nic;
    bool refusals_are_expected = false;
};

class OpenAdapterTest : public DriverTest {
protected:
    void SetUp() override
    {
        ASSERT_OK(open_first_adapter(nic));
        ASSERT_OK(nic->open());
        ASSERT_OK(nic->query_eqn(eqn));
        driver.take_calls();
    }

    std::unique_ptr<cq> make_cq()
    {
        std::unique_ptr<cq> queue;
        EXPECT_OK(nic->create_cq({.cqe_num = 64, .eq_num = eqn, .use_set = 3}, queue));
        return queue;
    }

    static rq_attr small_rq(const cq& completions)
    {
        return {
            .stride_size = 2048, .stride_num = 512, .cqn = id_of(completions), .wqe_num = 2, .wqe_size = 32};
    }

    /// A TIR, with the queues behind it.
    struct Receiver {
        std::unique_ptr<cq> completions;
        std::unique_ptr<striding_rq> queue;
        std::unique_ptr<tir> entrance;
    };

    Receiver make_receiver()
    {
        Receiver made{.completions = make_cq(), .entrance = std::make_unique<tir>(nic->get_ctx())};
        EXPECT_OK(nic->create_striding_rq(small_rq(*made.completions), made.queue));
        EXPECT_OK(made.entrance->create(
            {.flags = 0xc, .inline_rqn = id_of(*made.queue), .transport_domain = nic->get_td()}));
        return made;
    }

    uint32_t eqn = 0;
};

} // namespace qlam
