#include "support/log_capture.h"

#include "core/logger.h"

#include <algorithm>
#include <iostream>
#include <mutex>
#include <spdlog/logger.h>
#include <spdlog/sinks/base_sink.h>
#include <vector>

namespace kestrova::test {

class LogCapture::Sink : public spdlog::sinks::base_sink<std::mutex> {
public:
    struct Line {
        LogLevel level;
        std::string text;
    };

    std::vector<Line> lines()
    {
        const std::lock_guard guard{mutex_};
        return lines_;
    }

    void clear()
    {
        const std::lock_guard guard{mutex_};
        lines_.clear();
    }

private:
    void sink_it_(const spdlog::details::log_msg& message) override
    {
        lines_.push_back(
            {static_cast<LogLevel>(message.level), {message.payload.begin(), message.payload.end()}});
    }

    void flush_() override {}

    std::vector<Line> lines_;
};

LogCapture::LogCapture(LogLevel level) : level_{level}, sink_{std::make_shared<Sink>()}
{
    install();
}

LogCapture::~LogCapture()
{
    set_logger(nullptr);
    if (!testing::Test::HasFailure())
        return;
    constexpr size_t lines_shown = 40;
    const auto lines = sink_->lines();
    for (size_t i = lines.size() - std::min(lines.size(), lines_shown); i < lines.size(); ++i)
        std::cout << "log, level " << static_cast<int>(lines[i].level) << ": " << lines[i].text << '\n';
}

void LogCapture::install()
{
    auto logger = std::make_shared<spdlog::logger>("capture", sink_);
    logger->set_level(static_cast<spdlog::level::level_enum>(level_));
    set_logger(std::make_shared<KestroLogger>(std::move(logger)));
}

testing::AssertionResult LogCapture::has(LogLevel level, std::string_view text) const
{
    for (const Sink::Line& line : sink_->lines()) {
        if (line.level == level && line.text.find(text) != std::string::npos)
            return testing::AssertionSuccess() << "logged: " << line.text;
    }
    return testing::AssertionFailure()
           << "no line of level " << static_cast<int>(level) << " contains: " << text;
}

size_t LogCapture::count(std::string_view text) const
{
    const auto lines = sink_->lines();
    return static_cast<size_t>(std::count_if(lines.begin(), lines.end(), [&](const Sink::Line& line) {
        return line.text.find(text) != std::string::npos;
    }));
}

void LogCapture::clear()
{
    sink_->clear();
}

} // namespace kestrova::test
