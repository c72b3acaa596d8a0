// Keeps the library's log in memory, for tests to look at.
#pragma once

#include "core/log.h"
#include "support/scoped_env.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <string_view>

namespace kestrova::test {

/// Installs itself as the library's logger. A start-up keeps a logger that is there, and clean-up closes it;
/// call install() before starting again. A test that fails prints the end of what was captured.
class LogCapture {
public:
    explicit LogCapture(LogLevel level = LogLevel::debug);
    ~LogCapture();

    void install();

    /// Whether a line of this level contains `text`. A line reads "[function:line] message".
    testing::AssertionResult has(LogLevel level, std::string_view text) const;

    /// How many lines, of any level, contain `text`.
    size_t count(std::string_view text) const;

    void clear();

private:
    class Sink;

    LogLevel level_;
    std::shared_ptr<Sink> sink_;
    ScopedEnv no_console_{"KESTROVA_DISABLE_STDOUT_LOG", "1"};
    ScopedEnv no_file_{"KESTROVA_DISABLE_FILE_LOG", "1"};
};

} // namespace kestrova::test
