// The process-wide logger behind the log sites of core/log.h: its set-up from the environment, and its end.
#pragma once

#include <kestrova/status.h>

#include <memory>

namespace spdlog {
class logger;
}

namespace kestrova {

class KestroLogger {
public:
    explicit KestroLogger(std::shared_ptr<spdlog::logger> logger) : logger_{std::move(logger)} {}
    KestroLogger(const KestroLogger&) = delete;
    KestroLogger& operator=(const KestroLogger&) = delete;
    ~KestroLogger();

    const std::shared_ptr<spdlog::logger>& handle() const { return logger_; }

private:
    std::shared_ptr<spdlog::logger> logger_;
};

/// Builds the logger from the four log variables, unless there is one. KVX_ERR_OUT_OF_MEMORY when a log file
/// is wanted and none can be made.
kvx_status_t init_logger_from_env();

/// Replaces the process-wide logger; an empty pointer closes it. Other threads may be logging meanwhile.
void set_logger(std::shared_ptr<KestroLogger> logger);

/// The logger. Without one it says so on the standard error stream and returns an empty pointer.
std::shared_ptr<spdlog::logger> GetLogger();

} // namespace kestrova
