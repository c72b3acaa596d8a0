/*
 * Checks that run_export() turns an exception from the call it wraps into the status and the log
 * line that the chosen ladder prescribes. Each row of the table pairs a ladder and an exception
 * with both results, and the loop replays it against a cleared log. The ladder matters as much as
 * the exception: std::bad_alloc gives 25 under `full` but 20 under `registration`.
 */
#include "api/export_frame.h"
#include "core/exceptions.h"
#include "support/log_capture.h"

#include <exception>

namespace kestrova::test {
namespace {

TEST(CatchLadders, GiveEachExceptionOneLineAndItsStatus)
{
    // Taking the exception by value as `auto` keeps its exact type, which selects the handler. It
    // also admits the plain int 7, which is no std::exception.
    const auto thrown = [](auto exception) { return std::make_exception_ptr(exception); };
    const struct {
        Ladder ladder;
        std::exception_ptr exception;
        kvx_status_t status;
        const char* line;
    } cases[] = {
        {Ladder::full, thrown(std::bad_alloc{}), 25, "] failed allocating memory std::bad_alloc"},
        {Ladder::full, thrown(ParamException{"x"}), 352, "] bad argument x"},
        {Ladder::full, thrown(MemRegException{"x", 39, nullptr, 8}), 39,
         "] failed registering memory 0x0 length 8 x "},
        {Ladder::full, thrown(std::invalid_argument{"x"}), 350, "] bad argument x"},
        {Ladder::full, thrown(HwException{"x", 31}), 31, "] bad arguments x"},
        {Ladder::full, thrown(KestroDevNotSupp{"x", 1, 2}), 20, "] x"},
        {Ladder::full, thrown(RationalE{"x"}), 20, "] x"},
        {Ladder::full, thrown(7), 20, "] Unknown exception"},
        {Ladder::registration, thrown(std::bad_alloc{}), 20, "] std::bad_alloc"},
        {Ladder::media_commit, thrown(HwException{"x", 31}), 31, "] x"},
        {Ladder::media_commit, thrown(KestrovaException{"x", 25}), 352, "] x"},
        {Ladder::media_commit, thrown(std::out_of_range{"x"}), 352, "] x"},
        {Ladder::generic_commit, thrown(std::out_of_range{"x"}), 350, "] x"},
        {Ladder::transmit_chunk, thrown(ParamException{"x"}), 20, "] x"},
        {Ladder::receive_chunk, thrown(HwException{"x", 31}), 31, "] had a hardware issue x"},
        {Ladder::parameter, thrown(HwException{"x", 31}), 20, "] x"},
        {Ladder::versioned_address, thrown(ParamException{"x"}), 352, "] Bad argument: x"},
    };

    LogCapture log{LogLevel::critical};
    for (const auto& each : cases) {
        SCOPED_TRACE(&each - cases);
        log.clear();
        // The lambda needs its return type spelled out, because it has no return statement and
        // would otherwise be deduced as void.
        EXPECT_EQ(run_export(Gates::none, each.ladder,
                             [&]() -> kvx_status_t { std::rethrow_exception(each.exception); }),
                  each.status);
        EXPECT_TRUE(log.has(LogLevel::critical, each.line));
        // TestBody is the function that gtest makes of this test, so the prefix must name the
        // caller of run_export(), and a second line from it would fail the count.
        EXPECT_EQ(log.count("[TestBody:"), 1u);
    }
}

} // namespace
} // namespace kestrova::test
