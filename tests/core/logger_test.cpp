/*
 * Runs the logger through a whole life, from environment variables to closing, and looks at what
 * reached the console and the log file. The fixture points TEMP at a folder of its own, so default
 * log files land there and can be listed. A test sets further variables, calls log_two_lines, and
 * then reads its status, the captured `out` and `err`, and the files.
 */
#include "core/log.h"
#include "core/logger.h"
#include "support/log_capture.h"
#include "support/scoped_env.h"

#include <filesystem>
#include <fstream>
#include <gmock/gmock.h>
#include <sstream>

namespace kestrova::test {
namespace {

namespace fs = std::filesystem;
using testing::ContainsRegex;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::Not;

// Copies the whole stream buffer. A file that is empty or cannot be opened gives an empty string.
std::string contents(const fs::path& path)
{
    std::ostringstream text;
    text << std::ifstream{path}.rdbuf();
    return text.str();
}

class Logger : public testing::Test {
protected:
    // Members are initialised before this body runs, so TEMP already names the folder when it is
    // created here.
    Logger() { fs::create_directories(folder); }
    ~Logger() override { fs::remove_all(folder); }

    /// Sets the logger up, writes two lines, and closes it.
    kvx_status_t log_two_lines()
    {
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        const kvx_status_t status = init_logger_from_env();
        KV_LOG(debug, "a detail, {}", 1);
        KV_LOG(error, "a failure, {}", 2);
        // Closing has to come before the captures end, because the "logger closing" line is
        // expected in `out` as well as in the file.
        set_logger(nullptr);
        out = testing::internal::GetCapturedStdout();
        err = testing::internal::GetCapturedStderr();
        return status;
    }

    // The pair of iterators fills the vector with the entries of the folder. Their order is
    // unspecified, so an index is meaningful only when there is one file or when any of them will
    // do.
    std::vector<fs::path> files() const { return {fs::directory_iterator{folder}, fs::directory_iterator{}}; }

    // The process id keeps test programs that run at the same time out of each other's folders.
    // This member must stay above `temp`, which is initialised from it.
    const fs::path folder =
        fs::temp_directory_path() / ("kestrova_logger_" + std::to_string(platform::current_process_id()));
    const ScopedEnv temp{"TEMP", folder.string()};
    std::string out, err;
};

TEST_F(Logger, WritesToTheConsoleAndToAFileInTheTemporaryFolder)
{
    ASSERT_EQ(log_two_lines(), 0u);
    ASSERT_EQ(files().size(), 1u);
    EXPECT_THAT(files()[0].filename().string(), ContainsRegex("^kestrova_...._......_.+\\.log$"));
    EXPECT_THAT(out, HasSubstr("Writing log to default location: " + files()[0].string()));
    for (const std::string& text : {out, contents(files()[0])}) {
        EXPECT_THAT(text, ContainsRegex("\\[..-..-.. ..:..:..\\.......\\] Tid: .+ debug "
                                        "\\[log_two_lines:.+\\] a detail, 1"));
        EXPECT_THAT(text, HasSubstr("logger closing"));
    }
}

TEST_F(Logger, ANamedFileStartsEmptyAndKeepsToTheLevel)
{
    const fs::path path = folder / "named.log";
    // Old text is put in the file first, so that its absence afterwards proves that opening the
    // log empties it.
    std::ofstream{path} << "an earlier run";
    const ScopedEnv file{"KESTROVA_LOG_FILE", path.string()};
    // The blank before the number and the letters behind it are ignored. The result is 4, which
    // drops the debug line and keeps the error line.
    const ScopedEnv level{"KESTROVA_LOG_LEVEL", " 4th"};
    const ScopedEnv no_console{"KESTROVA_DISABLE_STDOUT_LOG", "1"};

    ASSERT_EQ(log_two_lines(), 0u);
    EXPECT_THAT(contents(path),
                AllOf(HasSubstr("a failure"), Not(HasSubstr("a detail")), Not(HasSubstr("earlier"))));
    EXPECT_THAT(out, Not(HasSubstr("a failure")));
}

TEST_F(Logger, ANameWithoutAnExistingFolderFallsBackToTheDefaultFile)
{
    // The first name has no folder part at all, and the second names a folder that was never
    // created.
    for (const std::string& name : {std::string{"bare.log"}, (folder / "missing" / "a.log").string()}) {
        const ScopedEnv file{"KESTROVA_LOG_FILE", name};
        ASSERT_EQ(log_two_lines(), 0u);
        EXPECT_THAT(err, HasSubstr("using log file " + name + ", path does not exist."));
        // On the second pass the first pass's file may still be there. Either one holds the error
        // line, so it does not matter which is listed first.
        EXPECT_THAT(contents(files().at(0)), HasSubstr("a failure"));
    }
}

TEST_F(Logger, FailsWhenAFileIsWantedAndNoneCanBeMade)
{
    const ScopedEnv no_folder{"TEMP", (folder / "missing").string()};
    EXPECT_EQ(log_two_lines(), 25u);
    EXPECT_THAT(err, HasSubstr("logger not initialized"));
}

TEST_F(Logger, LevelSixAndAboveMakesNoFileAndNoLine)
{
    const ScopedEnv level{"KESTROVA_LOG_LEVEL", "9"};
    ASSERT_EQ(log_two_lines(), 0u);
    EXPECT_THAT(files(), IsEmpty());
    EXPECT_THAT(out, IsEmpty());
}

TEST(LogLine, LosesOnlyItsLineWhenAnArgumentRunsOutOfMemory)
{
    LogCapture log;
    // It throws while the macro's argument is being evaluated, before there is a string to pass
    // on, so the macro itself has to catch it. The return type is spelled out because a body that
    // only throws would be deduced as void.
    const auto describe = []() -> std::string { throw std::bad_alloc{}; };
    EXPECT_NO_THROW(KV_LOG(error, "lost {}", describe()));
    EXPECT_EQ(log.count("lost"), 0u);
}

TEST_F(Logger, ASettingThatIsNoNumberIsReportedAndIgnored)
{
    const ScopedEnv level{"KESTROVA_LOG_LEVEL", "loud"};
    const ScopedEnv console{"KESTROVA_DISABLE_STDOUT_LOG", "abc"};
    ASSERT_EQ(log_two_lines(), 0u);
    EXPECT_THAT(out,
                HasSubstr("Warning: Wrong format for KESTROVA_LOG_LEVEL environment variable. Default value "
                          "will be used."));
    EXPECT_THAT(out, HasSubstr("Warning: Wrong format for abc environment variable."));
    // The debug line shows that both settings fell back: the default level lets debug through, and
    // the console is still on.
    EXPECT_THAT(out, HasSubstr("a detail"));
}

} // namespace
} // namespace kestrova::test
