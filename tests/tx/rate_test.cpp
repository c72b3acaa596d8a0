/*
 * Checks the arithmetic that turns a stream's timing into a pacing rate, and the dummy packets
 * that use up the time a rounded rate gains. Fractions come first, then the rate calculator on
 * three kinds of device, then the compensation that keeps a slightly fast queue on time. A
 * calculator gets its parameters through its constructor or a setter, and its results are read
 * after calculate has returned 0. The real-time clock tests also depend on a library-wide option,
 * which the fixture resets.
 */
#include "core/exceptions.h"
#include "core/options.h"
#include "device/device_ids.h"
#include "support/log_capture.h"
#include "tx/rate_calculator.h"
#include "tx/rational.h"

#include <cmath>
#include <gtest/gtest.h>

namespace kestrova {
namespace {

// The lowest supported ID, so one less gives a device that calculate refuses.
constexpr uint32_t coarse_device = min_supported_device_id;
constexpr uint32_t accurate_device = accurate_pacing_device_id;
constexpr uint32_t clock_device = ptp_rtc_device_ids[0];

TEST(Rational, NormalizesToLowestTerms)
{
    uint64_t numerator = 8192 * 15;
    uint64_t denominator = 8192 * 35;
    Rational::normalize(numerator, denominator);
    EXPECT_EQ(numerator, 3u);
    EXPECT_EQ(denominator, 7u);

    // The numerator still holds 3, so this is 3/0, which throws, while 0/0 below is accepted.
    denominator = 0;
    EXPECT_THROW(Rational::normalize(numerator, denominator), RationalE);
    numerator = 0;
    EXPECT_NO_THROW(Rational::normalize(numerator, denominator));
}

TEST(Rational, ApproximatesWithinABillion)
{
    // The ratio differs from 1 by far less than a fraction with terms up to a billion can show, so
    // 1/1 comes back marked inexact.
    constexpr int64_t large = int64_t{1} << 61;
    const struct {
        Rational::Approximation found;
        Rational::Approximation expected;
    } cases[] = {
        {Rational::approximate(3, 6), {1, 2, true}},
        {Rational::approximate(3, -6), {-1, 2, true}},
        {Rational::approximate(0, 7), {0, 1, true}},
        {Rational::approximate(7, 0), {1, 0, true}},
        {Rational::approximate(0, 0), {0, 0, true}},
        {Rational::approximate(large + 1, large), {1, 1, false}},
        // Two Fibonacci numbers, whose convergents are the earlier ones.
        {Rational::approximate(4807526976, 2971215073), {701408733, 433494437, false}},
        {Rational::approximate(0.375), {3, 8, true}},
        {Rational::approximate(100000.0 / 27), {100000, 27, false}},
        {Rational::approximate(-3e9), {-1, 0, false}},
        {Rational::approximate(std::nan("")), {0, 0, false}},
    };
    for (const auto& [found, expected] : cases) {
        EXPECT_EQ(std::tie(found.numerator, found.denominator, found.exact),
                  std::tie(expected.numerator, expected.denominator, expected.exact));
    }
}

// The option outlives a test, so it is cleared before and after each one. Otherwise a test that
// sets it would change the results of those that follow.
class Rate : public testing::Test {
protected:
    void SetUp() override { library_options().enable_ptp_hw_rt_clock = false; }
    void TearDown() override { SetUp(); }

    static RateCalculator generic(const RateRecord& rate)
    {
        RateCalculator calculator;
        calculator.set_params(rate);
        return calculator;
    }

    test::LogCapture log;
};

TEST_F(Rate, MakesUpForACoarseGapWithDummies)
{
    const struct {
        RateRecord rate;
        uint32_t device;
        uint32_t kbps;
        uint32_t burst_bytes;
        // Packets between two dummies, or 0 where none are needed. In the first row each packet
        // gains 16 ns, and 8320 / 16 = 520 packets gain one whole slot.
        double dummy_interval;
    } cases[] = {
        // A gap of 8336 ns becomes one of 8320.
        {{1'000'000'000, 2, 1042}, coarse_device, 1'001'923, 1042, 520},
        {{1'000'000'000, 0, 1000}, accurate_device, 1'000'000, 1000, 0},
        {{1'000'000'000, 9, 1000}, accurate_device, 1'000'000, 4000, 0},
        {{0, 2, 1042}, coarse_device, 0, 1042, 0},
        // Neither a tiny rate nor a huge burst wraps into another rate.
        {{500, 2, 1000}, accurate_device, 1, 1000, 0},
        {{1'000'000'000, UINT32_MAX, 1000}, accurate_device, 1'000'000, 4'294'967'000, 0},
    };
    for (const auto& expected : cases) {
        // Gives the row index, which works only because expected is a reference into cases and not
        // a copy.
        SCOPED_TRACE(&expected - cases);
        RateCalculator calculator = generic(expected.rate);
        ASSERT_EQ(calculator.calculate(expected.device), 0u);
        EXPECT_EQ(calculator.rate_kbps(), expected.kbps);
        EXPECT_EQ(calculator.burst_bytes(), expected.burst_bytes);
        EXPECT_NEAR(calculator.dummy_interval(), expected.dummy_interval, 1e-6);
    }
}

TEST_F(Rate, RunsAudioThreeOrFiveTimesTooFast)
{
    // 1000 packets of 42 bytes are 336 kbps, so three times is 1008 and five times 1680. The two
    // or four surplus slots per packet go to dummies, hence intervals of 0.5 and 0.25.
    const StreamTiming audio{.packets_per_second = 1000,
                             .rate_factor = 3,
                             .inter_burst_gap = 1e6,
                             .packets_per_burst = 1,
                             .packet_size = 42};
    RateCalculator coarse{audio};
    ASSERT_EQ(coarse.calculate(coarse_device), 0u);
    EXPECT_EQ(coarse.rate_kbps(), 1008u);
    EXPECT_NEAR(coarse.dummy_interval(), 0.5, 1e-3);
    EXPECT_EQ(coarse.extra_dummy(), 1.0);

    RateCalculator accurate{audio};
    ASSERT_EQ(accurate.calculate(accurate_device), 0u);
    EXPECT_EQ(accurate.rate_kbps(), 1680u);
    EXPECT_EQ(accurate.dummy_interval(), 0.25);
    EXPECT_EQ(accurate.extra_dummy(), 0.25);
}

TEST_F(Rate, RefusesWhatTheAdapterCannotPace)
{
    EXPECT_EQ(generic({1'000'000'000, 2, 1000}).calculate(coarse_device - 1), 28u);
    // At 200 Gbps, 1000 bytes last 40 ns, which rounds to a gap of zero.
    EXPECT_EQ(generic({200'000'000'000, 2, 1000}).calculate(coarse_device), 350u);
    EXPECT_TRUE(log.has(LogLevel::error, "accurate_inter_burst_gap is zero! inter burst is 40"));

    // With the clock option on, this device refuses a real rate but still accepts a rate of zero.
    library_options().enable_ptp_hw_rt_clock = true;
    EXPECT_EQ(generic({1'000'000'000, 2, 1000}).calculate(accurate_device), 302u);
    EXPECT_EQ(generic({0, 2, 1000}).calculate(accurate_device), 0u);
}

TEST_F(Rate, RoundsUpForTheRealTimeClock)
{
    library_options().enable_ptp_hw_rt_clock = true;
    // 259,200 / 0.96 is 270,000 packets a second while active; times 1263 bytes and 8 bits,
    // exactly 2,728,080 kbps.
    RateCalculator calculator{{.packets_per_second = 259200,
                               .inter_burst_gap = 200000.0 / 27,
                               .active_ratio = 0.96,
                               .packets_per_burst = 2,
                               .packet_size = 1263}};
    ASSERT_EQ(calculator.calculate(clock_device), 0u);
    EXPECT_EQ(calculator.rate_kbps(), 2'728'080u);

    calculator = generic({1'000'000'500, 2, 1000});
    ASSERT_EQ(calculator.calculate(clock_device), 0u);
    EXPECT_EQ(calculator.rate_kbps(), 1'000'001u);
    // At 1,000,001 kbps a packet lasts 7999.992 ns. Times 8192 that is 65,535,934.46, cut to a
    // whole number; half the time, 3999.996, is cut to the threshold.
    EXPECT_EQ(calculator.rtc_schedule()->pp_time_element, 65'535'934u);
    EXPECT_EQ(calculator.rtc_schedule()->compensation_threshold_ns, 3999);

    // A megabyte times the granularity times 8e9 needs 66 bits.
    calculator = generic({1'000'000'000, 2000, 1000});
    ASSERT_EQ(calculator.calculate(clock_device), 0u);
    EXPECT_EQ(calculator.rtc_schedule()->pp_time_element, 65'536'000'000u);
}

TEST(RtcCompensation, KeepsAFastQueueOnScheduleForWeeks)
{
    // The stream wants 3703.7037 ns a packet, and the queue takes 3703.7 ns.
    constexpr double wanted = 999'999'999.0 / 270'000;
    constexpr double taken = 60'681'421.0 / 16384;
    RtcCompensation compensation{{60'681'421, 999'999'999, 270'000, 2, 8192, 1851}};

    // 2^38 packets are 12 days of video. A 64-bit product would wrap after 19 hours.
    constexpr uint64_t packets_per_post = 1 << 18;
    uint64_t packets = 0;
    uint64_t turns = 0;
    for (int post = 0; post < 1 << 20; ++post) {
        // Dummies take queue time too, so they are counted in the entries reported next. A post
        // gains about 967 ns, which makes a dummy due roughly every fourth post.
        const uint64_t entries = packets_per_post + compensation.extra_dummy_due();
        compensation.update_rtc_compensation(entries);
        packets += packets_per_post;
        turns += entries;
        const double early = static_cast<double>(packets) * wanted - static_cast<double>(turns) * taken;
        ASSERT_LT(std::abs(early), wanted) << "post " << post;
    }
    // Shows that the schedule held because dummies were added; about 273,700 are needed.
    EXPECT_GT(turns, packets + 100'000);

    compensation.restart();
    compensation.update_rtc_compensation(1);
    EXPECT_EQ(compensation.extra_dummy_due(), 0u);
    // The second and third arguments form the wanted time per packet, here 1/0.
    EXPECT_THROW(RtcCompensation({990, 1, 0, 1, 1, 495}), RationalE);
}

} // namespace
} // namespace kestrova
