/*
 * Starts and stops the library through its C interface and checks returned statuses, captured log
 * lines and text printed to the standard streams. The fixture holds one configuration, one log
 * capture and one manual clock, and its destructor stops the library so that the next test begins
 * from a stopped state. Environment variables are set in scopes around start(), since much of the
 * behaviour under test is chosen during start-up. The later tests use the same fixture under
 * another name to choose and read clocks.
 */
#include "platform/time.h"
#include "support/log_capture.h"
#include "support/manual_clock.h"

#include <kestrova/kestrova.h>

#include <gmock/gmock.h>

namespace kestrova::test {
namespace {

using testing::HasSubstr;
using testing::Not;

class StartUp : public testing::Test {
protected:
    // The status is ignored because a test may already have cleaned up or never have started, and
    // kvx_cleanup then answers 26.
    ~StartUp() override { kvx_cleanup(); }

    // Installs the capture before kvx_init, because the tests look for lines that are written
    // during start-up itself. A test may call this repeatedly, also after a start that failed.
    kvx_status_t start()
    {
        log.install();
        return kvx_init(&config);
    }

    LogCapture log;
    ManualClock manual{5000};
    kvx_init_config config{};
    uint64_t time = 1;
};

TEST_F(StartUp, IsNeededOnceAndUndoneOnce)
{
    EXPECT_EQ(kvx_get_time(0, &time), 26u);
    EXPECT_EQ(kvn_get_time_v1(0, &time), 26u);
    ASSERT_EQ(start(), 0u);
    EXPECT_TRUE(log.has(LogLevel::info, "starting Kestrova: SDK version 1.31.10"));
    // A repeated init succeeds but is not counted: the first cleanup below ends the library for
    // both calls, and the second cleanup gets 26.
    EXPECT_EQ(kvx_init(&config), 0u);
    EXPECT_TRUE(log.has(LogLevel::debug, "library already initialized"));

    EXPECT_EQ(kvx_cleanup(), 0u);
    EXPECT_EQ(kvx_cleanup(), 26u);
    EXPECT_EQ(kvx_get_time(0, &time), 26u);
}

TEST_F(StartUp, TurnsAnExceptionIntoAStatusAndCanBeTriedAgain)
{
    // "soon" is no number and gives 350, while 99999999999 is a number too large for an int and
    // gives 20.
    for (const auto& [text, status, line] :
         {std::tuple{"soon", 350u, "] bad argument invalid stoi argument"},
          std::tuple{"99999999999", 20u, "] stoi argument out of range"}}) {
        const ScopedEnv lead{"KESTROVA_WAKEUP_TO_FRAME", text};
        EXPECT_EQ(start(), status);
        EXPECT_TRUE(log.has(LogLevel::critical, line));
        // A failed start leaves nothing to undo, so cleanup reports 26, as it does for a library
        // that was never started.
        EXPECT_EQ(kvx_cleanup(), 26u);
    }
    EXPECT_TRUE(log.has(LogLevel::critical, "[kvx_init:"));
    EXPECT_EQ(start(), 0u);
}

TEST_F(StartUp, RefusesAWakeUpLeadWhoseNanosecondsDoNotFitThirtyTwoBits)
{
    // The lead is kept in nanoseconds: 4294967 * 1000 = 4294967000 still fits below 2^32 =
    // 4294967296, but 4294968 * 1000 does not.
    for (const auto& [microseconds, status] : {std::pair{"4294967", 0u}, std::pair{"4294968", 20u},
                                               std::pair{"5000000", 20u}, std::pair{"-1", 20u}}) {
        SCOPED_TRACE(microseconds);
        const ScopedEnv lead{"KESTROVA_WAKEUP_TO_FRAME", microseconds};
        EXPECT_EQ(start(), status);
        EXPECT_EQ(
            bool(log.has(LogLevel::critical, std::string{"] KESTROVA_WAKEUP_TO_FRAME is "} + microseconds +
                                                 " microseconds, outside the 0 to 4294967 that it may be")),
            status != 0);
        EXPECT_EQ(bool(log.has(LogLevel::info, "will wakeup before frame begin event in 4294967000 ns")),
                  status == 0);
        // Stops the library after the accepted value; after a refused one it has no effect.
        // Clearing the log then keeps one value's lines from satisfying the checks for the next.
        kvx_cleanup();
        log.clear();
    }
}

TEST_F(StartUp, ChecksItsRecordOnlyAfterAStartUpThatSwitchedVerificationOn)
{
    constexpr uint64_t unknown_flag = 0x10;
    config.flags = unknown_flag;
    {
        // This start accepts the unknown flag although the variable is set. The setting takes
        // effect from the next start, and it outlasts both the cleanup and the scope of the
        // variable.
        const ScopedEnv verification{"KESTROVA_ENABLE_API_VERIFICATION", "1"};
        ASSERT_EQ(start(), 0u);
        kvx_cleanup();
    }
    testing::internal::CaptureStderr();
    EXPECT_EQ(start(), 351u);
    EXPECT_EQ(kvx_init(nullptr), 351u);
    const std::string report = testing::internal::GetCapturedStderr();
    EXPECT_THAT(report,
                HasSubstr("Param kvx_init_config_flags is invalid, value 0x10 Allowed range is [3,1]"));
    EXPECT_THAT(report, HasSubstr("Param (void *)init_config can't be NULL"));

    // This start runs without the variable and turns verification off again, so the null checks
    // below report through plain lines on standard output instead of the parameter report on
    // standard error.
    config.flags = 0;
    EXPECT_EQ(start(), 0u);
    testing::internal::CaptureStdout();
    EXPECT_EQ(kvx_init(nullptr), 351u) << "also when it is started, and with verification off";
    EXPECT_EQ(_kvn_init(nullptr), 351u);
    const std::string lines = testing::internal::GetCapturedStdout();
    EXPECT_THAT(lines, HasSubstr("init_config must be provided\n"));
    EXPECT_THAT(lines, HasSubstr("Version policy shall be provided\n"));
    EXPECT_THAT(lines, Not(HasSubstr("Bad argument param")));
}

TEST_F(StartUp, PinsTheTimerThreadToTheGivenCpus)
{
    // Sixteen words of 64 bits describe 1024 CPUs, so a count of 1025 is refused with 352. A count
    // of 9 reaches into a second byte, and the logged mask covers both bytes: 0xffff.
    uint64_t mask[16] = {~uint64_t{0}};
    EXPECT_EQ(kvn_set_cpu_affinity_v1(nullptr, 1), 351u);
    EXPECT_EQ(kvn_set_cpu_affinity_v1(mask, 1025), 352u);
    ASSERT_EQ(kvn_set_cpu_affinity_v1(mask, 9), 0u);
    ASSERT_EQ(_kvn_init(kvn_get_version_numbers_v1()), 0u);
    // Whether the host takes the mask depends on which CPUs this process has.
    EXPECT_EQ(log.count("using cpu mask: 0xffff,") + log.count("failed setting CPU affinity"), 1u);
}

TEST_F(StartUp, EnablesTheGpuOrFailsWithTheStepThatWentWrong)
{
    // Each fault stops the sequence one step further on than the previous one could, except that
    // "no table" and "old" both come from a lookup that itself returned 0. The last start has no
    // fault and must succeed, which shows that the five failures left nothing behind that blocks
    // it.
    const ScopedEnv gpu{"KESTROVA_ENABLE_GVRA", "1"};
    for (const auto& [step, line] : {std::pair{"init", "GvInit Failed, status 3"},
                                     {"id", "Error in retrieving etbl 0x0, status 5"},
                                     {"no table", "Error in retrieving etbl 0x0, status 0"},
                                     {"old", "Gvra driver version mismatch. struct_size 128, sizeof() 136"},
                                     {"switch", "SetRDMAFeature failed status 7"}}) {
        const ScopedEnv fault{"GVRAKIT_FAULT", step};
        EXPECT_EQ(start(), 26u) << step;
        EXPECT_TRUE(log.has(LogLevel::error, line));
    }
    EXPECT_EQ(start(), 0u);
    EXPECT_TRUE(log.has(LogLevel::info, "Gvra init Done"));
}

using ClockChoice = StartUp;

TEST_F(ClockChoice, TheSystemClockAnswersTaiAndNoOtherKindOfTime)
{
    ASSERT_EQ(start(), 0u);
    // TAI is 37 seconds ahead of UTC. Reading UTC before and after the call brackets the answer
    // without assuming how long the call takes.
    const uint64_t before = platform::utc_time_ns();
    ASSERT_EQ(kvx_get_time(0, &time), 0u);
    EXPECT_GE(time, before + 37'000'000'000);
    EXPECT_LE(time, platform::utc_time_ns() + 37'000'000'000);

    // Kind 1 is refused with 300 and the output is set to 0, so the time from the successful call
    // above does not remain in it.
    EXPECT_EQ(kvx_get_time(1, &time), 300u);
    EXPECT_EQ(time, 0u);
    EXPECT_EQ(kvn_get_time_v1(3, &time), 351u);
    EXPECT_EQ(kvx_get_time(0, nullptr), 352u);
    EXPECT_EQ(kvn_get_time_v1(0, nullptr), 352u);
}

TEST_F(ClockChoice, TheApplicationsClockStaysWhenTheSystemClockIsChosenAgain)
{
    ASSERT_EQ(start(), 0u);
    kvn_user_clock_params user;
    kvn_init_user_clock_v1(&user);
    EXPECT_EQ(kvn_use_user_clock_v1(nullptr), 350u);
    // The parameters were initialized but have no handler yet, which gives 351; a null pointer
    // gives 350.
    EXPECT_EQ(kvn_use_user_clock_v1(&user), 351u);
    kvn_set_user_clock_handler_v1(&user, ManualClock::read);
    kvn_set_user_clock_context_v1(&user, &manual);
    ASSERT_EQ(kvn_use_user_clock_v1(&user), 0u);

    // Choosing the system clock reports success but does not replace the application's clock: the
    // reading is still the manual 5000. That clock also answers kind 7.
    const kvx_clock_config system{.clock_type = KESTROVA_SYSTEM_CLOCK};
    EXPECT_EQ(kvx_set_clock(&system), 0u);
    EXPECT_EQ(kvx_get_time(7, &time), 0u);
    EXPECT_EQ(time, 5000u);
}

TEST_F(ClockChoice, ABadChoiceIsRefusedWithVerificationOnOrOff)
{
    const kvx_clock_config unknown{.clock_type = 3};
    const kvx_clock_config no_handler{.clock_type = KESTROVA_USER_CLOCK_HANDLER};
    for (const char* verify : {"1", "0"}) {
        const ScopedEnv verification{"KESTROVA_ENABLE_API_VERIFICATION", verify};
        ASSERT_EQ(start(), 0u);
        testing::internal::CaptureStderr();
        // The cast gives all three elements one type; with a bare nullptr the type of the braced
        // list could not be deduced.
        for (const kvx_clock_config* choice :
             {&unknown, &no_handler, static_cast<const kvx_clock_config*>(nullptr)})
            EXPECT_EQ(kvx_set_clock(choice), 351u);
        const std::string report = testing::internal::GetCapturedStderr();
        // The refusal is the same in both rounds, but the detailed report appears on standard
        // error only while verification is on.
        EXPECT_EQ(report.find("KESTROVA_PTP_CLOCK[4]. Received 3") != std::string::npos, *verify == '1');
        kvx_cleanup();
    }
    EXPECT_EQ(log.count("Bad argument param, ret = 351"), 2u);
    EXPECT_TRUE(log.has(LogLevel::debug, "time_handler_type 3"));
}

} // namespace
} // namespace kestrova::test
