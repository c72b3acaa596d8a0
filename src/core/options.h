// Configuration. The library has no file for it: everything is an environment variable.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <type_traits>

namespace kestrova {

/// The variables that are read where they take effect. Those of LibraryOptions are read at start-up.
namespace env {
constexpr const char* log_level = "KESTROVA_LOG_LEVEL";
constexpr const char* disable_stdout_log = "KESTROVA_DISABLE_STDOUT_LOG";
constexpr const char* disable_file_log = "KESTROVA_DISABLE_FILE_LOG";
constexpr const char* log_file = "KESTROVA_LOG_FILE";
constexpr const char* session_map_size = "KESTROVA_SESSION_MAP_SIZE";
constexpr const char* wakeup_to_frame = "KESTROVA_WAKEUP_TO_FRAME";
constexpr const char* rtc_clock_timer_interval = "KESTROVA_RTC_CLOCK_TIMER_INTERVAL";
constexpr const char* enable_mp_wqe = "KESTROVA_ENABLE_MP_WQE";
constexpr const char* audio_pace_interval = "KESTROVA_AUDIO_PACE_INTERVAL";
constexpr const char* st2022_6_adjustment = "KESTROVA_6_ADJ";
constexpr const char* bursts = "KESTROVA_BURSTS";
constexpr const char* cq_moderation_tx_count = "KESTROVA_CQ_MODERATION_TX_COUNT";
constexpr const char* cq_moderation_tx_period = "KESTROVA_CQ_MODERATION_TX_PERIOD";
constexpr const char* cq_moderation_rx_count = "KESTROVA_CQ_MODERATION_RX_COUNT";
constexpr const char* cq_moderation_rx_period = "KESTROVA_CQ_MODERATION_RX_PERIOD";
constexpr const char* sdp_parser_disable_logging = "SDP_PARSER_DISABLE_LOGGING";
} // namespace env

struct StartupOptions {
    bool disable_video_grouping = true;
    /// Microseconds.
    uint64_t video_pace_interval = 1'000'000;
    uint32_t out_stream_size_in_pkts = 32768;
    uint32_t header_stride_size = 64;
    bool disable_flow_id = false;
    bool sdp_parser_enable_logging = true;
    bool enable_gvra = false;
    bool enable_statistics = false;
    bool enable_api_verification = false;
    bool disable_audio_buffering = false;
};

/// Written at start-up and read without a lock afterwards. The values outlast clean-up.
struct LibraryOptions : StartupOptions {
    /// The one option that changes later: every choice of the PTP clock rewrites it.
    std::atomic<bool> enable_ptp_hw_rt_clock{false};
};

inline LibraryOptions& library_options()
{
    static constinit LibraryOptions options;
    return options;
}

/// Fills library_options() from the environment.
void read_library_options();

/// The text of a variable; empty when it is not set.
std::string env_to_string(const char* name);

/// Reads a decimal number as std::stoi does, and throws as it does, with the same texts on every host.
int32_t text_to_int32(const std::string& text);

/// Stores the variable's value, or `default_value` when it is not set or its text is rejected, and logs it.
/// Returns false for a rejected text. T is bool (0 or 1), uint32_t, uint64_t, int64_t or double.
template <typename T>
bool kestrova_get_user_env(const char* name, T& destination, std::type_identity_t<T> default_value,
                           bool report_default = true);

} // namespace kestrova
