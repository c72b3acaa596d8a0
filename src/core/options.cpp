/*
 * Turns environment variables into typed settings. A variable's text goes through env_to_string
 * and a stream parse, and an empty or rejected text gives the caller's default.
 * read_library_options takes this path for each start-up option and fills the shared
 * library_options() object. It writes the plain fields without a lock, so it has to finish before
 * other threads read them.
 */
#include "core/options.h"

#include "core/log.h"
#include "platform/environment.h"

#include <locale>
#include <sstream>
#include <stdexcept>

namespace kestrova {

std::string env_to_string(const char* name)
{
    return platform::get_env(name);
}

int32_t text_to_int32(const std::string& text)
{
    try {
        return std::stoi(text);
    } catch (const std::invalid_argument&) {
        throw std::invalid_argument{"invalid stoi argument"};
    } catch (const std::out_of_range&) {
        throw std::out_of_range{"stoi argument out of range"};
    }
}

template <typename T>
bool kestrova_get_user_env(const char* name, T& destination, std::type_identity_t<T> default_value,
                           bool report_default)
{
    const std::string text = env_to_string(name);
    // A variable that is set to an empty text counts as unset.
    if (text.empty()) {
        destination = default_value;
        if (!report_default)
            return true;
    } else {
        std::istringstream stream{text};
        // The classic locale keeps digit grouping and the decimal point independent of the host's
        // settings.
        stream.imbue(std::locale::classic());
        if (!(stream >> destination)) {
            // A failed extraction can already have changed the destination: for a bool, the text 2
            // leaves true in it.
            destination = default_value;
            KV_LOG(warning, "failed parsing option {}, found invalid value {}, using {}", name, text,
                   default_value);
            return false;
        }
    }
    KV_LOG(debug, "parsed env {} to the value {}", name, destination);
    return true;
}

// The template's body is visible only here, so a further type needs its own line or its callers
// will not link.
template bool kestrova_get_user_env<bool>(const char*, bool&, bool, bool);
template bool kestrova_get_user_env<uint32_t>(const char*, uint32_t&, uint32_t, bool);
template bool kestrova_get_user_env<uint64_t>(const char*, uint64_t&, uint64_t, bool);
template bool kestrova_get_user_env<int64_t>(const char*, int64_t&, int64_t, bool);
template bool kestrova_get_user_env<double>(const char*, double&, double, bool);

void read_library_options()
{
    LibraryOptions& options = library_options();
    const StartupOptions defaults;
    // One member pointer picks the same field in both objects, so a repeated call starts from the
    // declared defaults and not from earlier values.
    const auto read = [&](const char* name, auto member) {
        kestrova_get_user_env(name, options.*member, defaults.*member);
    };

    read("KESTROVA_DISABLE_VIDEO_GROUPING", &StartupOptions::disable_video_grouping);
    read("KESTROVA_VIDEO_PACE_INTERVAL", &StartupOptions::video_pace_interval);
    read("KESTROVA_OUT_STREAM_SIZE_IN_PKTS", &StartupOptions::out_stream_size_in_pkts);
    read("KESTROVA_HEADER_STRIDE_SIZE", &StartupOptions::header_stride_size);
    read("KESTROVA_DISABLE_FLOW_ID", &StartupOptions::disable_flow_id);
    read("KESTROVA_SDP_PARSER_ENABLE_LOGGING", &StartupOptions::sdp_parser_enable_logging);

    // The option is atomic and cannot bind to a bool&, so the value is parsed into a local and
    // then stored.
    bool enable_ptp_hw_rt_clock = false;
    kestrova_get_user_env("KESTROVA_ENABLE_PTP_HW_RT_CLOCK", enable_ptp_hw_rt_clock, false);
    options.enable_ptp_hw_rt_clock = enable_ptp_hw_rt_clock;

    read("KESTROVA_ENABLE_GVRA", &StartupOptions::enable_gvra);
    read("KESTROVA_ENABLE_STATISTICS", &StartupOptions::enable_statistics);
    // Needs the option read above. The variable is only ever set here, never cleared.
    if (!options.sdp_parser_enable_logging)
        platform::set_env(env::sdp_parser_disable_logging, "1");
    read("KESTROVA_ENABLE_API_VERIFICATION", &StartupOptions::enable_api_verification);
    read("KESTROVA_DISABLE_AUDIO_BUFFERING", &StartupOptions::disable_audio_buffering);
}

} // namespace kestrova
