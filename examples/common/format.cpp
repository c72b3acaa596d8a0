/*
 * Turns the text of an SDP file into a Format that says where the stream goes and how it is cut
 * into packets. read_sdp_file() loads and bounds the text, fills in the addresses and the payload
 * type, then lets the encoding in the a=rtpmap choose between read_video() and read_audio(), which
 * work out rates and packet sizes. Both look values up by searching the whole text for a prefix,
 * so the first match counts, whichever block it stands in. Only source_addresses() goes line by
 * line and keeps the media blocks apart.
 */
#include "format.h"

#include "rtp.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <sstream>
#include <stdexcept>
#include <string_view>

namespace example {
namespace {

/// Far more than a description of a few streams takes.
constexpr size_t most_sdp_bytes = 64 * 1024;

/// The standard UDP size limit of ST 2110-10, less the UDP header.
constexpr uint32_t most_rtp_bytes = 1460 - 8;

// `what` is a noun phrase that completes "the SDP needs ...".
void require(bool condition, const std::string& what)
{
    if (!condition)
        throw std::runtime_error{"the SDP needs " + what};
}

/// The word behind the first `prefix`; empty without one.
std::string word_after(const std::string& sdp, const std::string& prefix)
{
    const size_t at = sdp.find(prefix);
    if (at == std::string::npos)
        return {};
    const size_t start = at + prefix.size();
    // A word that ends the text has no delimiter; the length is then larger than what is left, and
    // substr() cuts it to that.
    return sdp.substr(start, sdp.find_first_of(" ;/\r\n", start) - start);
}

/// The first `most` words of the text, parted by runs of spaces.
std::vector<std::string_view> words_of(std::string_view text, size_t most)
{
    std::vector<std::string_view> words;
    while (words.size() < most) {
        // When only spaces are left the search gives npos, and std::min turns that into removing
        // them all.
        text.remove_prefix(std::min(text.find_first_not_of(' '), text.size()));
        if (text.empty())
            break;
        words.push_back(text.substr(0, text.find(' ')));
        text.remove_prefix(words.back().size());
    }
    return words;
}

// A missing word reads as 0, and one too large for strtoul as its maximum, so the range check
// refuses both. Digits count up to the first other character.
uint32_t number_after(const std::string& sdp, const std::string& prefix, uint32_t most)
{
    const unsigned long number = std::strtoul(word_after(sdp, prefix).c_str(), nullptr, 10);
    require(number >= 1 && number <= most, "a number from 1 to " + std::to_string(most) + " after " + prefix);
    return static_cast<uint32_t>(number);
}

void read_video(const std::string& sdp, Format& format)
{
    require(word_after(sdp, "sampling=") == "YCbCr-4:2:2" && word_after(sdp, "depth=") == "10" &&
                sdp.find("interlace") == std::string::npos,
            "progressive video with sampling=YCbCr-4:2:2 and depth=10");
    format.port = static_cast<uint16_t>(number_after(sdp, "m=video ", UINT16_MAX));
    format.clock_rate = 90'000;
    format.width = number_after(sdp, "width=", 8192);
    format.height = number_after(sdp, "height=", 8192);
    // row_size() counts whole pixel groups, so an odd width would lose its last pixel.
    require(format.width % group_pixels == 0, "an even width");

    format.rate_numerator = number_after(sdp, "exactframerate=", 240'000);
    // The word ends at the slash: 30000/1001 gives the numerator 30000, and the text is then
    // searched again for "exactframerate=30000/" to get 1001. Without a slash the denominator
    // stays 1.
    const std::string fraction = "exactframerate=" + std::to_string(format.rate_numerator) + "/";
    if (sdp.find(fraction) != std::string::npos)
        format.rate_denominator = number_after(sdp, fraction, 1001);

    // A row is cut into the fewest equal packets that fit.
    format.header_size = video_header_size;
    // 1280 pixels are 640 groups, or 3200 bytes. Three packets do not divide 640, so it takes four
    // of 800 bytes. The search ends at the latest with one group to a packet.
    const uint32_t groups = format.width / group_pixels;
    uint32_t packets_per_row = 1;
    while (groups % packets_per_row != 0 ||
           video_header_size + format.row_size() / packets_per_row > most_rtp_bytes)
        ++packets_per_row;
    format.payload_size = static_cast<uint16_t>(format.row_size() / packets_per_row);
    // Up to eight rows, and always a divisor of the height, so that a frame is a whole number of
    // chunks: 1080 rows give 135 chunks of eight rows, 540 rows give 135 of four.
    format.packets_per_chunk = packets_per_row * std::gcd(format.height, 8u);
    format.packets_per_frame = packets_per_row * format.height;
}

void read_audio(const std::string& sdp, Format& format)
{
    format.port = static_cast<uint16_t>(number_after(sdp, "m=audio ", UINT16_MAX));
    format.clock_rate = number_after(sdp, "L24/", 192'000);
    // The rate just read is part of the prefix: "L24/48000/2" gives two channels. A description
    // that leaves the channel count out is refused.
    format.channels = number_after(sdp, "L24/" + std::to_string(format.clock_rate) + "/", 64);

    const double samples =
        std::round(std::atof(word_after(sdp, "a=ptime:").c_str()) * format.clock_rate / 1000);
    // Kept as a double until the check has passed, so that an absurd a=ptime is refused before the
    // casts could cut it down. One millisecond at 48000 Hz is 48 samples, and with two channels
    // 288 bytes.
    const double payload_size = samples * format.channels * sample_size;
    require(samples >= 1 && rtp_header_size + payload_size <= most_rtp_bytes,
            "an a=ptime whose samples fit a packet");
    // A frame is one packet here, so 48000 over 48 samples is 1000 frames per second. The packet
    // counts keep their default of 1.
    format.rate_numerator = format.clock_rate;
    format.rate_denominator = static_cast<uint64_t>(samples);
    format.header_size = rtp_header_size;
    format.payload_size = static_cast<uint16_t>(payload_size);
}

} // namespace

// Rounds to the nearest frame: 10 seconds at 30000/1001 are 299.7, hence 300.
uint64_t Format::frames_in(double seconds) const
{
    return std::max(std::llround(seconds * double(rate_numerator) / double(rate_denominator)), 1LL);
}

std::vector<std::string> source_addresses(const std::string& sdp)
{
    std::vector<std::string> sources;
    bool has_filter = false;
    for (std::string_view rest = sdp; !rest.empty();) {
        std::string_view line = rest.substr(0, rest.find('\n'));
        rest.remove_prefix(std::min(line.size() + 1, rest.size()));
        // Drops the carriage return of a CRLF ending too. For a blank line npos + 1 wraps to 0,
        // which leaves it empty.
        line = line.substr(0, line.find_last_not_of(" \t\r") + 1);
        if (line.starts_with("m=")) {
            sources.emplace_back();
            has_filter = false;
            continue;
        }
        // Before the first block, a source filter is not read.
        if (sources.empty() || has_filter || !line.starts_with("a=source-filter"))
            continue;
        const std::string_view name_and_value = line.substr(2);
        const size_t colon = name_and_value.find(':');
        // The test above also lets through longer attribute names that merely begin with
        // source-filter.
        if (name_and_value.substr(0, colon) != "source-filter")
            continue;
        // Set before the value is read, so that a first filter that cannot be read leaves the
        // block's entry empty instead of giving way to a later one.
        has_filter = true;
        // The mode, the network and address types, the destination and the source.
        const std::vector<std::string_view> words = words_of(
            colon == std::string_view::npos ? std::string_view{} : name_and_value.substr(colon + 1), 5);
        if (words.size() == 5 && (words[0].starts_with("incl") || words[0].starts_with("excl")))
            sources.back() = words[4];
    }
    return sources;
}

Format read_sdp_file(const std::string& path)
{
    std::error_code unknown;
    // Linux lets a folder be opened for reading and fails only at the read, so it is caught here.
    // A path that is missing passes this test, and the opening reports it.
    if (std::filesystem::is_directory(path, unknown))
        throw std::runtime_error{"could not open " + path + ": it is a folder, not an SDP file"};
    std::ifstream file{path, std::ios::binary};
    if (!file)
        throw std::runtime_error{"could not open " + path + ": " + std::strerror(errno)};
    // RFC 4566: a description begins with its version line. That is read first, and the rest only up to a
    // size that no description comes near, since the file may be a device without an end.
    Format format;
    std::string& sdp = format.sdp;
    const auto read_up_to = [&](size_t size) {
        const size_t start = sdp.size();
        sdp.resize(start + size);
        file.read(sdp.data() + start, static_cast<std::streamsize>(size));
        // A file that ends early is no error: the text shrinks to what came, and only a bad stream
        // throws.
        sdp.resize(start + static_cast<size_t>(file.gcount()));
        if (file.bad())
            throw std::runtime_error{"could not read " + path + ": " + std::strerror(errno)};
    };
    constexpr std::string_view version_line = "v=0";
    read_up_to(version_line.size());
    if (!sdp.starts_with(version_line))
        throw std::runtime_error{path + " is not an SDP file: " +
                                 (sdp.empty() ? "it is empty" : "it does not begin with the line v=0")};
    // One byte beyond the limit is asked for, to tell a file of exactly 64 KiB, which is accepted,
    // from a longer one.
    read_up_to(most_sdp_bytes + 1 - sdp.size());
    if (sdp.size() > most_sdp_bytes)
        throw std::runtime_error{path + " is not an SDP file: it holds more than " +
                                 std::to_string(most_sdp_bytes / 1024) + " KiB"};

    format.destination_ip = word_after(sdp, "c=IN IP4 ");
    const std::vector<std::string> sources = source_addresses(sdp);
    format.source_ip = sources.empty() ? std::string{} : sources.front();
    // Only the first media block counts; a source filter in a later one does not help.
    require(!format.source_ip.empty(), "an a=source-filter with the address to send from");
    format.payload_type = static_cast<uint8_t>(number_after(sdp, "RTP/AVP ", 127));

    // The space after the number keeps payload type 9 from matching 96. The word ends at the
    // slash, so "raw/90000" gives "raw".
    const std::string encoding = word_after(sdp, "a=rtpmap:" + std::to_string(format.payload_type) + " ");
    require(encoding == "raw" || encoding == "L24", "an a=rtpmap of raw video or L24 audio");
    if (encoding == "raw")
        read_video(sdp, format);
    else
        read_audio(sdp, format);
    return format;
}

} // namespace example
