/*
 * Checks how a setting is read from the environment: which texts are accepted, what the default
 * does, and what is logged. The `read` helper sets one variable for the length of a call and
 * returns the value with the accepted flag. The last test reads the library's own options twice,
 * to show that nothing is kept from the first reading except a variable that the library itself
 * wrote.
 */
#include "core/options.h"
#include "support/log_capture.h"

namespace kestrova::test {
namespace {

template <typename T>
std::pair<T, bool> read(const char* text, T default_value)
{
    const ScopedEnv variable{"KESTROVA_TEST", text};
    T value{};
    const bool accepted = kestrova_get_user_env("KESTROVA_TEST", value, default_value);
    return {value, accepted};
}

TEST(Options, ARejectedTextGivesTheDefaultAndAWarning)
{
    const LogCapture log;
    EXPECT_EQ(read("yes", false), std::pair(false, false));
    EXPECT_EQ(read("2", false), std::pair(false, false));
    // This is 2 to the power of 32, one more than 32 unsigned bits can hold. It is rejected and
    // not wrapped to 0.
    EXPECT_EQ(read("4294967296", 7u), std::pair(7u, false));
    EXPECT_EQ(read("abc", 0.999), std::pair(0.999, false));
    EXPECT_TRUE(log.has(LogLevel::warning,
                        "failed parsing option KESTROVA_TEST, found invalid value yes, using false"));
    EXPECT_TRUE(log.has(LogLevel::warning, "found invalid value abc, using 0.999"));
}

TEST(Options, AValueMayHaveBlanksBeforeItAndTextBehindIt)
{
    const LogCapture log;
    // Parsing skips the blanks, takes 128 and stops at the "b".
    EXPECT_EQ(read("  128bytes", 64u), std::pair(128u, true));
    EXPECT_EQ(read("-5", int64_t{1}), std::pair(int64_t{-5}, true));
    EXPECT_EQ(read("0", true), std::pair(false, true));
    EXPECT_TRUE(log.has(LogLevel::debug, "parsed env KESTROVA_TEST to the value 128"));
}

TEST(Options, ADefaultIsLoggedUnlessTheReaderDeclines)
{
    const LogCapture log;
    uint32_t value = 0;
    // An unset variable counts as success, unlike a rejected text: the default is stored and the
    // result is true. The last argument, false, suppresses the log line.
    EXPECT_TRUE(kestrova_get_user_env("KESTROVA_UNSET", value, 1024, false));
    EXPECT_EQ(value, 1024u);
    EXPECT_EQ(log.count("KESTROVA_UNSET"), 0u);
    kestrova_get_user_env("KESTROVA_UNSET", value, 1024);
    EXPECT_TRUE(log.has(LogLevel::debug, "parsed env KESTROVA_UNSET to the value 1024"));
}

TEST(Options, EachStartUpReadsThemAnew)
{
    const LogCapture log;
    // Covers the whole test because read_library_options writes this variable.
    const ScopedEnv parser_logs{"SDP_PARSER_DISABLE_LOGGING", ""};
    {
        const ScopedEnv stride{"KESTROVA_HEADER_STRIDE_SIZE", "128"};
        const ScopedEnv quiet_parser{"KESTROVA_SDP_PARSER_ENABLE_LOGGING", "0"};
        read_library_options();
        EXPECT_EQ(library_options().header_stride_size, 128u);
    }
    // Both inner variables are gone by now, so the stride goes from 128 back to its default of 64.
    read_library_options();
    EXPECT_EQ(library_options().header_stride_size, 64u);
    EXPECT_EQ(env_to_string("SDP_PARSER_DISABLE_LOGGING"), "1") << "once written, it stays";
}

} // namespace
} // namespace kestrova::test
