/*
 * Checks how QLAM_TRACELEVEL decides which of the four trace macros write a line. Both tests hand
 * traces_of a starting level of -1 and a block of macro calls, then compare the lines that come
 * back.
 */
#include "control_plane/control_support.h"
#include "support/scoped_env.h"

namespace qlam {
namespace {

using kestrova::test::ScopedEnv;
using testing::ElementsAre;
using testing::ElementsAreArray;

constexpr int not_known_yet = -1;

TEST(Trace, TheEnvironmentChoosesTheLines)
{
    const char* const lines[] = {"[    FATAL ] f", "[    ERROR ] e 1", "[     WARN ] w", "[    TRACE ] t x"};
    // Levels 3 and 4 both stop after the warning, and 5 adds the trace line. Hexadecimal text is
    // accepted; a negative number or a word writes nothing.
    const std::pair<const char*, size_t> cases[] = {{"", 0},  {"0", 0},   {"1", 1},   {"2", 2},  {"3", 3},
                                                    {"4", 3}, {"0x5", 4}, {"010", 4}, {"-7", 0}, {"loud", 0}};
    for (const auto& [value, count] : cases) {
        const ScopedEnv level{"QLAM_TRACELEVEL", value};
        const auto written = traces_of(not_known_yet, [] {
            QLAM_FATAL("f");
            QLAM_ERROR("e %d", 1);
            QLAM_WARN("w");
            QLAM_TRACE("t %s", "x");
        });
        EXPECT_THAT(written, ElementsAreArray(lines, count)) << value;
    }
}

TEST(Trace, TheEnvironmentIsReadUntilItGivesALevel)
{
    const auto written = traces_of(not_known_yet, [] {
        // The first two values settle no level, so the variable is read again. "2" settles it, and
        // the later "0" comes too late to silence its own line.
        for (const char* value : {"", "-1", "2", "0"}) {
            const ScopedEnv level{"QLAM_TRACELEVEL", value};
            QLAM_ERROR("under %s", value);
        }
    });
    EXPECT_THAT(written, ElementsAre("[    ERROR ] under 2", "[    ERROR ] under 0"));
}

} // namespace
} // namespace qlam
