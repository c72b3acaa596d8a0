// Any text gives either sound stream parameters or the one refusal.

#include "core/logger.h"
#include "platform/environment.h"
#include "sdp/sdp_extractor.h"

#include <cmath>
#include <cstdlib>
#include <stdexcept>

namespace {

using namespace kestrova;

// The blocks with index 0, 1 and 2 are asked for, unless an earlier one is refused.
constexpr uint32_t blocks_tried = 3;

// Aborts rather than throws, so the handler in extract_and_check() cannot swallow a failed check.
void require(bool condition)
{
    if (!condition)
        std::abort();
}

void check_stream(const SdpStreamParams& stream)
{
    require(stream_type_to_media_type(stream.stream_type) != sdp_media_type::unsupported);
    require(!stream.source_address.empty());
    require(stream.source_address.size() <= 255 && stream.destination_address.size() <= 255);
    require(std::isfinite(stream.fps) && std::isfinite(stream.anc_fps) && std::isfinite(stream.ptime));
    // Both values are positive or neither is: 4 packets per frame with a packet size of 0 fails.
    require(stream.packets_per_frame >= 0 && (stream.packets_per_frame > 0) == (stream.packet_size > 0));
}

/// False when the text is refused.
bool extract_and_check(std::string_view text, uint32_t block)
{
    try {
        const SdpExtractor extractor{text, block};
        require(extractor.count() == 1 || extractor.count() == 2);
        int streams_of_block = 0;
        for (int i = 0; i < extractor.count(); ++i) {
            check_stream(extractor.stream(i));
            // The comparison adds 0 or 1. With two streams, exactly one must carry the index asked
            // for, so a pair that shares an index fails below.
            streams_of_block += extractor.stream(i).media_block_index == static_cast<int32_t>(block);
        }
        require(streams_of_block == 1);
        return true;
    } catch (const std::invalid_argument& refusal) {
        // The message has to match in full. An exception of another type is not caught here and
        // ends the run as a finding.
        require(std::string_view{refusal.what()} == "sdp is invalid");
        return false;
    }
}

} // namespace

/// Log lines are formatted, and then go nowhere.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    platform::set_env("KESTROVA_DISABLE_STDOUT_LOG", "1");
    platform::set_env("KESTROVA_DISABLE_FILE_LOG", "1");
    require(init_logger_from_env() == KVX_OK);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The view carries its length, as the input has no terminator and may hold zero bytes.
    const std::string_view text{reinterpret_cast<const char*>(data), size};
    for (uint32_t block = 0; block < blocks_tried; ++block)
        if (!extract_and_check(text, block))
            break;
    return 0;
}
