/*
 * Turns single fmtp tokens into typed values. The readers are mostly thin wrappers around a few
 * shared shapes: a number, a number within bounds, a word from a list, a flag. They walk the token
 * with an sdp_scanner, whose reads follow one another, so the order of the calls is the grammar of
 * the parameter. A value reaches the caller's field once it has been accepted, except in
 * parse_vpid_code, which assigns the outcome of the read directly. Failures are printed here and
 * returned, and the table code then adds the name of the key.
 */
#include "sdp/fmtp_values.h"

#include "sdp/frame_rate.h"
#include "sdp/text.h"

#include <initializer_list>
#include <utility>

namespace kestrova::fmtp {
namespace {

// The words that a parameter may have, each paired with its enumerator.
template <typename T>
using choices = std::initializer_list<std::pair<std::string_view, T>>;

sdp_parse_result report_format(std::string_view token)
{
    return sdp_print_error("parameter format: {}", token);
}

// The quotes show where the token begins and ends, which makes stray blanks visible in the
// message.
sdp_parse_result report_format_quoted(std::string_view token)
{
    return sdp_print_error("parameter format: '{}'", token);
}

/// None when the number is missing or does not fit.
template <typename T>
std::optional<T> number_after(sdp_scanner& scanner, std::string_view literal,
                              sdp_radix radix = sdp_radix::decimal)
{
    const auto number = scanner.integer_after(literal, radix);
    return number ? number->template as<T>() : std::nullopt;
}

// The key includes its equals sign here, unlike in parse_choice and parse_dimension, which print
// the bare key in their messages. T comes from the field, so the width of the field sets the
// limit: 70000 is refused for a uint16_t and accepted for a uint64_t.
template <typename T>
sdp_parse_result parse_number(std::string_view token, std::string_view key, T& value)
{
    sdp_scanner scanner{token};
    const auto number = number_after<T>(scanner, key);
    if (!number)
        return report_format(token);
    value = *number;
    return SDP_PARSE_OK;
}

/// Reads "key=WORD". A refusal names the words in the order of the list.
template <typename T>
sdp_parse_result parse_choice(std::string_view token, std::string_view key, T& value, choices<T> words)
{
    sdp_scanner scanner{token};
    // A key in the wrong case leaves the word empty. It then matches no entry and ends in the same
    // message as an unknown word.
    const std::string_view word = scanner.literal(key) ? scanner.word_after("=") : std::string_view{};
    for (const auto& [name, meaning] : words) {
        // Whole words are compared, so "2110TPN" and "2110TPNL" cannot be confused and the order
        // of the list affects only the message.
        if (word == name) {
            value = meaning;
            return SDP_PARSE_OK;
        }
    }

    std::string names;
    for (const auto& choice : words)
        names.append(names.empty() ? "" : ", ").append(choice.first);
    return sdp_print_error("{} can be: {}", key, names);
}

// A missing or malformed number is reported as a format error, and a number outside the bounds
// gets a message that states them.
sdp_parse_result parse_dimension(std::string_view token, std::string_view key, uint16_t& value)
{
    constexpr int32_t largest = 32767;

    sdp_scanner scanner{token};
    const auto number = scanner.literal(key) ? scanner.integer_after("=") : std::nullopt;
    if (!number)
        return report_format(token);
    const int32_t pixels = number->saturated();
    if (pixels < 1 || pixels > largest)
        return sdp_print_error("{} is in the range of: [1, {}]", key, largest);
    // The cast loses nothing, since the check above keeps the number between 1 and 32767.
    value = static_cast<uint16_t>(pixels);
    return SDP_PARSE_OK;
}

// The presence of the key is the whole value. The table matches keys in any case but this
// comparison is exact, so "Interlace" is claimed by its row and then refused here.
sdp_parse_result parse_flag(std::string_view token, std::string_view key, bool& flag)
{
    if (!token.starts_with(key))
        return report_format(key);
    flag = true;
    return SDP_PARSE_OK;
}

/// Reads the ratio of "YCbCr-4:2:2", from its hyphen on.
std::optional<sdp_sampling> read_subsampling(sdp_scanner& scanner, sdp_sampling full, sdp_sampling half,
                                             sdp_sampling quarter)
{
    // An empty optional is unequal to any number, so a missing hyphen or a missing number also
    // ends here.
    if (number_after<uint32_t>(scanner, "-", sdp_radix::by_prefix) != 4U)
        return std::nullopt;
    const auto first_row = number_after<uint32_t>(scanner, ":", sdp_radix::by_prefix);
    const auto second_row = number_after<uint32_t>(scanner, ":", sdp_radix::by_prefix);
    // For "-4:2:2" the leading 4 is already consumed and both numbers are 2, which gives half.
    // "-4:2:0" gives quarter, and "-4:1:1" matches none of the pairs.
    if (first_row == 4U && second_row == 4U)
        return full;
    if (first_row == 2U && second_row == 2U)
        return half;
    if (first_row == 2U && second_row == 0U)
        return quarter;
    return std::nullopt;
}

// The names are tried in turn, which relies on a failed literal leaving the scanner where it was.
// RGB, XYZ and KEY are complete by themselves; the other three need a ratio after the name.
std::optional<sdp_sampling> read_sampling(sdp_scanner& scanner)
{
    using enum sdp_sampling;
    if (!scanner.literal("sampling="))
        return std::nullopt;
    if (scanner.literal("RGB"))
        return RGB;
    if (scanner.literal("XYZ"))
        return XYZ;
    if (scanner.literal("KEY"))
        return KEY;
    if (scanner.literal("YCbCr"))
        return read_subsampling(scanner, YCbCr_444, YCbCr_422, YCbCr_420);
    if (scanner.literal("CLYCbCr"))
        return read_subsampling(scanner, CLYCbCr_444, CLYCbCr_422, CLYCbCr_420);
    if (scanner.literal("ICtCp"))
        return read_subsampling(scanner, ICtCp_444, ICtCp_422, ICtCp_420);
    return std::nullopt;
}

} // namespace

sdp_parse_result parse_sampling(std::string_view token, sdp_sampling& sampling)
{
    sdp_scanner scanner{token};
    const auto found = read_sampling(scanner);
    if (!found)
        return report_format_quoted(token);
    sampling = *found;
    return SDP_PARSE_OK;
}

sdp_parse_result parse_depth(std::string_view token, sdp_depth& depth)
{
    sdp_scanner scanner{token};
    const auto number = scanner.integer_after("depth=", sdp_radix::by_prefix);
    if (!number)
        return report_format(token);

    const int32_t bits = number->saturated();
    // Unlike its neighbours, this reader looks at what follows the number, because 16 and 16f are
    // different depths. "16f" gives 16 with "f" left over, so it misses the plain branch and
    // reaches the one for bits_16f, while "10f" falls through to the error.
    const bool is_plain = scanner.rest().empty();
    if (bits == 8 && is_plain)
        depth = sdp_depth::bits_8;
    else if (bits == 10 && is_plain)
        depth = sdp_depth::bits_10;
    else if (bits == 12 && is_plain)
        depth = sdp_depth::bits_12;
    else if (bits == 16 && is_plain)
        depth = sdp_depth::bits_16;
    else if (bits == 16 && scanner.literal("f"))
        depth = sdp_depth::bits_16f;
    else
        return sdp_print_error("supported depth: 8, 10, 12, 16, 16f");
    return SDP_PARSE_OK;
}

sdp_parse_result parse_width(std::string_view token, uint16_t& width)
{
    return parse_dimension(token, "width", width);
}

sdp_parse_result parse_height(std::string_view token, uint16_t& height)
{
    return parse_dimension(token, "height", height);
}

sdp_parse_result parse_exact_frame_rate(std::string_view token, sdp_exact_frame_rate& rate)
{
    sdp_scanner scanner{token};
    const auto numerator = number_after<uint32_t>(scanner, "exactframerate=", sdp_radix::by_prefix);
    if (!numerator)
        return report_format(token);
    const auto denominator = scanner.integer_after("/", sdp_radix::by_prefix);
    // A rate is either whole or over 1001. "30000/1001" passes, while "50/2" is refused although
    // it equals 25.
    if (denominator && denominator->saturated() != sdp_fractional_rate_denominator)
        return sdp_print_error("bad format param value: {}", token);
    // With no denominator read, is_integer is true and the numerator is the rate itself.
    rate = {.is_integer = !denominator, .numerator = *numerator};
    return SDP_PARSE_OK;
}

sdp_parse_result parse_colorimetry(std::string_view token, sdp_colorimetry& colorimetry)
{
    using enum sdp_colorimetry;
    return parse_choice(token, "colorimetry", colorimetry,
                        {{"BT601", BT601},
                         {"BT709", BT709},
                         {"BT2020", BT2020},
                         {"BT2100", BT2100},
                         {"ST2065_1", ST2065_1},
                         {"ST2065_3", ST2065_3},
                         {"XYZ", XYZ},
                         {"ALPHA", ALPHA},
                         {"UNSPECIFIED", UNSPECIFIED}});
}

sdp_parse_result parse_packing_mode(std::string_view token, sdp_packing_mode& mode)
{
    using enum sdp_packing_mode;
    // Both the key and the words are compared in exact case, although the table row is written as
    // "pm".
    return parse_choice(token, "PM", mode, {{"2110GPM", GPM}, {"2110BPM", BPM}});
}

sdp_parse_result parse_st2110_tp(std::string_view token, sdp_tp& tp)
{
    using enum sdp_tp;
    return parse_choice(token, "TP", tp, {{"2110TPN", TPN}, {"2110TPNL", TPNL}, {"2110TPW", TPW}});
}

// 2110TPN is left out on purpose of the list alone: it is refused here, though parse_st2110_tp
// accepts it, and the message names just the two remaining words.
sdp_parse_result parse_st2022_tp(std::string_view token, sdp_tp& tp)
{
    using enum sdp_tp;
    return parse_choice(token, "TP", tp, {{"2110TPNL", TPNL}, {"2110TPW", TPW}});
}

sdp_parse_result parse_ssn(std::string_view token, sdp_ssn& ssn)
{
    static constexpr std::pair<std::string_view, sdp_ssn> editions[] = {
        {"ST2110-20:2017", sdp_ssn::ST2110_20_2017}, {"ST2110-20:2021", sdp_ssn::ST2110_20_2021},
        {"ST2110-22:2019", sdp_ssn::ST2110_22_2019}, {"ST2110-22:2022", sdp_ssn::ST2110_22_2022},
        {"ST2110-40:2018", sdp_ssn::ST2110_40_2018}, {"ST2110-40:2021", sdp_ssn::ST2110_40_2021},
    };
    for (const auto& [name, edition] : editions) {
        // Each edition starts with a new scanner, because a failed attempt has already consumed
        // "SSN=" and perhaps the quote.
        sdp_scanner scanner{token};
        // Without the key no other edition can match either, so the loop gives up at once.
        if (!scanner.literal("SSN="))
            break;
        // An opening quote makes a closing one mandatory. Without it, the empty literal asks for
        // nothing more after the name.
        const std::string_view quote = scanner.literal("\"") ? "\"" : "";
        if (scanner.literal(name) && scanner.literal(quote)) {
            ssn = edition;
            return SDP_PARSE_OK;
        }
    }
    return report_format(token);
}

sdp_parse_result parse_interlace(std::string_view token, bool& interlace)
{
    return parse_flag(token, "interlace", interlace);
}

sdp_parse_result parse_segmented(std::string_view token, bool& segmented)
{
    return parse_flag(token, "segmented", segmented);
}

sdp_parse_result parse_tcs(std::string_view token, sdp_tcs& tcs)
{
    using enum sdp_tcs;
    return parse_choice(token, "TCS", tcs,
                        {{"SDR", SDR},
                         {"PQ", PQ},
                         {"HLG", HLG},
                         {"LINEAR", LINEAR},
                         {"BT2100LINPQ", BT2100LINPQ},
                         {"BT2100LINHLG", BT2100LINHLG},
                         {"ST2065-1", ST2065_1},
                         {"ST428-1", ST428_1},
                         {"DENSITY", DENSITY},
                         {"ST2115LOGS3", ST2115LOGS3},
                         {"UNSPECIFIED", UNSPECIFIED}});
}

sdp_parse_result parse_range(std::string_view token, sdp_range& range)
{
    using enum sdp_range;
    return parse_choice(token, "RANGE", range,
                        {{"NARROW", NARROW}, {"FULL", FULL}, {"FULLPROTECT", FULLPROTECT}});
}

sdp_parse_result parse_aspect_ratio(std::string_view token, sdp_aspect_ratio& ratio)
{
    sdp_scanner scanner{token};
    // Both reads are made before either is checked. "PAR=12:11" gives 12 and then, from the colon
    // on, 11.
    const auto width = number_after<uint32_t>(scanner, "PAR=");
    const auto height = number_after<uint32_t>(scanner, ":");
    if (!width || !height)
        return report_format(token);
    ratio = {*width, *height};
    return SDP_PARSE_OK;
}

sdp_parse_result parse_troff(std::string_view token, uint64_t& troff)
{
    return parse_number(token, "TROFF=", troff);
}

sdp_parse_result parse_cmax(std::string_view token, uint16_t& cmax)
{
    return parse_number(token, "CMAX=", cmax);
}

sdp_parse_result parse_max_udp(std::string_view token, uint16_t& max_udp)
{
    const auto number = sdp_scanner{token}.integer_after("MAXUDP=");
    if (!number)
        return report_format(token);
    const int32_t size = number->saturated();
    // Only these two sizes are accepted; a number between them is refused and not rounded to the
    // nearer one.
    if (size != sdp_standard_max_udp && size != sdp_extended_max_udp)
        return sdp_print_error("MAXUDP can be: {}, {}", sdp_standard_max_udp, sdp_extended_max_udp);
    max_udp = static_cast<uint16_t>(size);
    return SDP_PARSE_OK;
}

sdp_parse_result parse_ts_mode(std::string_view token, sdp_ts_mode& mode)
{
    using enum sdp_ts_mode;
    return parse_choice(token, "TSMODE", mode, {{"NEW", NEW}, {"SAMP", SAMP}, {"PRES", PRES}});
}

sdp_parse_result parse_ts_delay(std::string_view token, uint64_t& delay)
{
    return parse_number(token, "TSDELAY=", delay);
}

sdp_parse_result parse_channel_order(std::string_view token, std::string& order)
{
    constexpr size_t longest = 255;

    const std::string_view word = sdp_scanner{token}.word_after("channel-order=");
    // A longer word is refused, not cut short. An empty one covers both a missing key and a
    // missing value.
    if (word.empty() || word.size() > longest)
        return report_format(token);
    order = word;
    return SDP_PARSE_OK;
}

sdp_parse_result parse_tm(std::string_view token, sdp_tm& tm)
{
    // Sorts out a missing word first, so that it is reported as a format error. A word that is
    // present but unknown gets the list of choices from parse_choice, which reads the token again
    // from its start.
    if (sdp_scanner{token}.word_after("TM=").empty())
        return report_format_quoted(token);
    return parse_choice(token, "TM", tm, {{"LLTM", sdp_tm::LLTM}, {"CTM", sdp_tm::CTM}});
}

sdp_parse_result parse_did_sdid(std::string_view token, std::vector<sdp_did_sdid>& did_sdids)
{
    sdp_scanner scanner{token};
    // The literals contain the brace, the comma and both "0x" prefixes, so only the digits are
    // left to read. "DID_SDID={0x61,0x02}" gives 0x61 and 0x02.
    const auto did = number_after<uint32_t>(scanner, "DID_SDID={0x", sdp_radix::hexadecimal);
    const auto sdid = number_after<uint32_t>(scanner, ",0x", sdp_radix::hexadecimal);
    if (!did || !sdid)
        return report_format_quoted(token);
    // The upper bits of a 10-bit word of SMPTE ST 291 are only its parity.
    did_sdids.push_back({static_cast<uint8_t>(*did), static_cast<uint8_t>(*sdid)});
    return SDP_PARSE_OK;
}

sdp_parse_result parse_vpid_code(std::string_view token, std::optional<uint32_t>& code)
{
    sdp_scanner scanner{token};
    // A failed read empties the optional, so an earlier value does not survive it.
    code = number_after<uint32_t>(scanner, "VPID_Code=");
    return code ? SDP_PARSE_OK : report_format_quoted(token);
}

} // namespace kestrova::fmtp
