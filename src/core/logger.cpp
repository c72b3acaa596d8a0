/*
 * Builds the process-wide logger from environment variables and sends log lines to it.
 * init_logger_from_env reads the settings and picks a path, InitLogger assembles the sinks, and
 * set_logger publishes the result together with its level, which log sites compare before they
 * format anything. Each line then borrows a copy of the spdlog handle from the shared slot, so the
 * logger can be replaced while other threads write.
 */
#include "core/logger.h"

#include "core/library_context.h"
#include "core/log.h"
#include "core/options.h"
#include "platform/environment.h"
#include "platform/time.h"
#include "util/process_wide.h"
#include "util/shared_slot.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fmt/chrono.h>
#include <iostream>
#include <spdlog/sinks/null_sink.h>
#include <spdlog/sinks/rotating_file_sink.h>
#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>

namespace kestrova {
namespace {

namespace fs = std::filesystem;
using SinkList = std::vector<spdlog::sink_ptr>;

// 20 MiB, or 20,971,520 bytes. With one rotated file beside the current one, the logs take up
// about 40 MiB at most.
constexpr size_t log_file_size = size_t{20} << 20;
constexpr size_t rotated_log_files = 1;

SharedSlot<KestroLogger>& logger_slot()
{
    return process_wide<SharedSlot<KestroLogger>>();
}

/// spdlog's registry is a static object, and an application may clean up after its destructor has run: from
/// an exit handler, or from the destructor of a static object of its own.
bool spdlog_registry_exists()
{
    static std::atomic<bool> exists = [] {
        // Made first, so that it is destroyed after the handler.
        spdlog::details::registry::instance();
        std::atexit([] { exists = false; });
        return true;
    }();
    return exists;
}

void write_to(spdlog::logger& logger, const LogSite& site, std::string_view message)
{
    // The cast needs LogLevel to keep the numbering of spdlog's levels, from trace as 0 to off as
    // 6. The message goes in as an argument, so braces in it are not read as a format.
    logger.log(static_cast<spdlog::level::level_enum>(site.level), "[{}:{}] {}", site.function, site.line,
               message);
}

void warn_of_wrong_format(std::string_view what)
{
    // These settings are read in order to build the logger, so the warning goes straight to the
    // console.
    std::cout << "Warning: Wrong format for " << what << " environment variable."
              << " Default value will be used." << std::endl;
}

/// Whether the sink stays enabled.
bool parse_disable_flag(const std::string& text)
{
    // Only the number 1 disables the sink. An unset variable, 0 or 2 leaves it enabled.
    try {
        return text.empty() || text_to_int32(text) != 1;
    } catch (const std::invalid_argument&) {
        warn_of_wrong_format(text);
        return true;
    }
}

LogLevel parse_level(const std::string& text)
{
    // Numbers out of range are clamped: -3 becomes trace and 9 becomes off. Empty or malformed
    // text falls through to debug.
    try {
        if (!text.empty())
            return static_cast<LogLevel>(std::clamp(text_to_int32(text), 0, static_cast<int>(LogLevel::off)));
    } catch (const std::invalid_argument&) {
        warn_of_wrong_format(env::log_level);
    }
    return LogLevel::debug;
}

std::string default_log_path()
{
    // The process id keeps apart the files of processes that start within the same second. It must
    // be in the library context by now.
    return platform::temporary_file_path(fmt::format(
        "kestrova_{:%m%d_%H%M%S}_{}.log", platform::local_time_now(), library_context().process_id.load()));
}

std::string choose_log_path(const std::string& wanted, const std::string& default_path)
{
    // An old regular file is deleted first, and the wanted path is given up only if that fails. A
    // path that is missing or is a folder is returned as it is; if it cannot be opened, InitLogger
    // turns to the default.
    if (!wanted.empty()) {
        std::error_code ignored;
        if (!fs::is_regular_file(wanted, ignored) || fs::remove(wanted, ignored))
            return wanted;
        std::cout << "Cannot overwrite log file: " << wanted << std::endl;
    }
    std::cout << "Writing log to default location: " << default_path << std::endl;
    return default_path;
}

bool add_file_sink(SinkList& sinks, const std::string& path)
{
    // A path without a separator counts as its own folder, which is then not found.
    const std::string folder = path.substr(0, path.find_last_of("/\\"));
    std::error_code ignored;
    if (fs::is_directory(folder, ignored)) {
        try {
            sinks.push_back(std::make_shared<spdlog::sinks::rotating_file_sink_mt>(path, log_file_size,
                                                                                   rotated_log_files));
            std::cout << "Created log file: " << path << std::endl;
            return true;
        } catch (const spdlog::spdlog_ex& error) {
            std::cerr << "Log initialization failed with file " << path << " error: " << error.what()
                      << std::endl;
        }
    } else {
        std::cerr << "Failed initializing the logger using log file " << path << ", path does not exist."
                  << std::endl;
    }
    // Discards what it gets, so it does no harm when it stays in the list beside a file sink for
    // the default path.
    sinks.push_back(std::make_shared<spdlog::sinks::null_sink_mt>());
    return false;
}

bool InitLogger(const std::string& path, const std::string& default_path, bool console_enabled,
                bool file_enabled, LogLevel level)
{
    // An existing logger is kept, and the new settings are ignored.
    if (logger_slot().load())
        return true;

    SinkList sinks;
    if (console_enabled)
        sinks.push_back(std::make_shared<spdlog::sinks::stdout_color_sink_mt>());
    // The default path is tried only if it differs from the one that failed. When no file can be
    // opened, the start fails even with the console enabled.
    if (file_enabled && !add_file_sink(sinks, path) &&
        (path == default_path || !add_file_sink(sinks, default_path)))
        return false;

    const auto logger = std::make_shared<spdlog::logger>("kestrologger", sinks.begin(), sinks.end());
    logger->set_pattern("[%C-%m-%d %T.%f] Tid: %t %l %v");
    logger->set_level(static_cast<spdlog::level::level_enum>(level));
    set_logger(std::make_shared<KestroLogger>(logger));
    try {
        if (spdlog_registry_exists())
            spdlog::register_logger(logger);
    } catch (const spdlog::spdlog_ex& error) {
        std::cerr << "failed registering logger " << error.what();
        return false;
    }
    KV_LOG(info, "Logger started");
    return true;
}

} // namespace

KestroLogger::~KestroLogger()
{
    // No longer the process-wide logger, so a log site would not find it.
    write_to(*logger_, {LogLevel::info, __func__, __LINE__}, "logger closing");
    // Writing and flushing need only this object's own handle. spdlog::shutdown works on the
    // registry and is therefore skipped once that is gone.
    logger_->flush();
    if (spdlog_registry_exists())
        spdlog::shutdown();
}

kvx_status_t init_logger_from_env()
{
    const bool console_enabled = parse_disable_flag(env_to_string(env::disable_stdout_log));
    const bool file_allowed = parse_disable_flag(env_to_string(env::disable_file_log));
    const LogLevel level = parse_level(env_to_string(env::log_level));

    // At level off no path is chosen either, so an existing log file is not deleted for a log that
    // would stay empty.
    const bool file_enabled = file_allowed && level != LogLevel::off;
    const std::string default_path = default_log_path();
    const std::string path = file_enabled ? choose_log_path(env_to_string(env::log_file), default_path) : "";
    return InitLogger(path, default_path, console_enabled, file_enabled, level) ? KVX_OK
                                                                                : KVX_ERR_OUT_OF_MEMORY;
}

void set_logger(std::shared_ptr<KestroLogger> logger)
{
    // Read before the pointer is moved away below. This is a copy: a level set later on the spdlog
    // logger itself does not reach log_enabled.
    detail::log_threshold = logger ? static_cast<LogLevel>(logger->handle()->level()) : LogLevel::trace;
    logger_slot().exchange(std::move(logger));
}

// The spdlog logger may outlive its KestroLogger until the caller drops the copy. Returns null,
// after a note on the error stream, when there is no logger.
std::shared_ptr<spdlog::logger> GetLogger()
{
    // A copy of the handle alone: a thread that logs must never be the one that closes the logger.
    auto logger =
        logger_slot().inspect([](const KestroLogger* owner) { return owner ? owner->handle() : nullptr; });
    if (!logger)
        std::cerr << "logger not initialized\n" << std::endl;
    return logger;
}

void detail::write_log_line(const LogSite& site, fmt::string_view format, fmt::format_args arguments) noexcept
{
    // The function is noexcept, so an exception that got out would end the process. The block
    // covers the formatting as well as the write.
    try {
        if (const auto logger = GetLogger())
            write_to(*logger, site, fmt::vformat(format, arguments));
    } catch (const std::exception&) {
        // Destructors and catch ladders log too. Without memory for a line, the line is all that is lost.
    }
}

} // namespace kestrova
