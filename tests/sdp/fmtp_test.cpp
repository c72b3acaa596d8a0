/*
 * Runs the fmtp parsers of ST 2110-20, -22, -30 and -40 and of ST 2022-8 on short texts and checks
 * the filled record or the printed lines. A parser reads its text into an sdp_fmtp_value: accepted
 * expects result 0 and takes the wanted record out of it, while refusal expects result 5 and hands
 * back what went to standard error. Video texts that must be complete start from video_parameters
 * with one piece exchanged or added, so the outcome hangs on that piece. Bad values are passed as
 * a lone token, because parsing stops at them before missing parameters are reported.
 */
#include "sdp/fmtp_sets.h"
#include "sdp_texts.h"

namespace kestrova::test {
namespace {

using ParameterSet = sdp_parse_result (*)(sdp_fmtp_value&, std::string_view);

template <typename Record>
Record accepted(ParameterSet set, const std::string& text)
{
    sdp_fmtp_value value;
    // This expectation doesn't end the test, so the next line still runs after a failure. The text
    // is added to the message to tell the calls apart.
    EXPECT_EQ(set(value, text), 0) << text;
    // Throws std::bad_variant_access if the parser filled in a record of another type, which also
    // fails the test.
    return std::get<Record>(value);
}

Lines refusal(ParameterSet set, const std::string& text)
{
    sdp_fmtp_value value;
    // The parser has to run inside the action, since only what is printed during it is captured.
    return printed_by([&] { EXPECT_EQ(set(value, text), 5) << text; });
}

// Exchanges the first occurrence of from. It must occur in video_parameters: otherwise replaced
// hands npos to std::string::replace, which throws std::out_of_range, so a stale piece can't go
// unnoticed.
sdp_fmt_video video_with(std::string_view from, std::string_view to)
{
    return accepted<sdp_fmt_video>(st2110_20_parse_fmtp, replaced(video_parameters, from, to));
}

TEST(FormatParameters, ReadsTheOptionalVideoParameters)
{
    // Quotes around the value, a tab, spaces before a semicolon and an empty token between two
    // semicolons are all tolerated. The parts depend on each other: the 2021 edition is accepted
    // here because TCS is ST2115LOGS3, and segmented needs interlace before it counts.
    const sdp_fmt_video video = video_with(
        "SSN=ST2110-20:2017",
        "SSN=\"ST2110-20:2021\";;\tTCS=ST2115LOGS3 ; RANGE=FULLPROTECT; PAR=12:11; interlace; segmented");
    EXPECT_EQ(video.ssn, sdp_ssn::ST2110_20_2021);
    EXPECT_EQ(video.tcs, sdp_tcs::ST2115LOGS3);
    EXPECT_EQ(video.range, sdp_range::FULLPROTECT);
    EXPECT_EQ(video.pixel_aspect_ratio.width, 12U);
    EXPECT_EQ(video.pixel_aspect_ratio.height, 11U);
    EXPECT_EQ(video.scan, sdp_scan_type::segmented);

    // A leading 0 makes the number octal, so 030 is 3 * 8 = 24; the next line reads 0x19 as
    // hexadecimal, 16 + 9 = 25.
    EXPECT_EQ(video_with("30000/1001", "030").exact_frame_rate.numerator, 24U);
    EXPECT_EQ(video_with("30000/1001", "0x19").exact_frame_rate.numerator, 25U);
    // A token of nothing but a space ends the list, unlike the empty one in ";;". Were the words
    // after it read, they would be refused as an unknown attribute.
    EXPECT_EQ(video_with("TPN", "TPN; ; a blank token has ended the list").tp, sdp_tp::TPN);
}

TEST(FormatParameters, ReadsAudioAndAncillaryParameters)
{
    EXPECT_EQ(accepted<sdp_fmt_audio>(st2110_30_parse_fmtp, "channel-order=SMPTE2110.(M,ST)").channel_order,
              "SMPTE2110.(M,ST)");
    // An empty text is a valid audio set, and MAXUDP then takes its default of 1460.
    EXPECT_EQ(accepted<sdp_fmt_audio>(st2110_30_parse_fmtp, "").max_udp, 1460);

    const auto anc = accepted<sdp_fmt_anc>(st2110_40_parse_fmtp,
                                           "DID_SDID={0x161,0x02};DID_SDID={0x41,0x0A};VPID_Code=133");
    // DID_SDID may be repeated, and the pairs are kept in the order of the text. Only the low
    // eight bits of a number are kept: 0x161 becomes 0x61.
    EXPECT_EQ(anc.did_sdids, (std::vector<sdp_did_sdid>{{0x61, 0x02}, {0x41, 0x0a}}));
    EXPECT_EQ(anc.vpid_code, 133U);
}

TEST(FormatParameters, RefusesABadValueWithItsOwnMessage)
{
    // Far longer than a real value. The message for channel-order must repeat it uncut, while
    // those for colorimetry and TM list the choices instead.
    const std::string long_word(5000, 'x');
    const std::string depths = "supported depth: 8, 10, 12, 16, 16f";
    // Names are looked up without regard to case, but the parameter's own parser then insists on
    // the exact spelling, so WIDTH=1920 is refused as a badly formed width. Some numbers would
    // pass if they wrapped: 4294969216 is 2^32 + 1920, a valid width in 32 bits, and 65540 is
    // 65536 + 4. A whole frame rate must be written without a denominator, hence the refusal of
    // 60/1.
    const struct {
        ParameterSet set;
        // The key is the lower-case name that the second printed line carries, whatever the case
        // in the token.
        std::string key, token, message;
    } cases[] = {
        {st2110_20_parse_fmtp, "sampling", "sampling=YCbCr-4:1:1",
         "parameter format: 'sampling=YCbCr-4:1:1'"},
        {st2110_20_parse_fmtp, "depth", "depth=10 ", depths},
        {st2110_20_parse_fmtp, "depth", "depth=12f", depths},
        {st2110_20_parse_fmtp, "width", "WIDTH=1920", "parameter format: WIDTH=1920"},
        {st2110_20_parse_fmtp, "width", "width=4294969216", "width is in the range of: [1, 32767]"},
        {st2110_20_parse_fmtp, "height", "height=0", "height is in the range of: [1, 32767]"},
        {st2110_20_parse_fmtp, "exactframerate", "exactframerate=60/1",
         "bad format param value: exactframerate=60/1"},
        {st2110_20_parse_fmtp, "exactframerate", "exactframerate=-25",
         "parameter format: exactframerate=-25"},
        {st2110_20_parse_fmtp, "colorimetry", "colorimetry=" + long_word,
         "colorimetry can be: BT601, BT709, BT2020, BT2100, ST2065_1, ST2065_3, XYZ, ALPHA, UNSPECIFIED"},
        {st2110_20_parse_fmtp, "pm", "PM=", "PM can be: 2110GPM, 2110BPM"},
        {st2110_20_parse_fmtp, "tp", "TP=2110TPNX", "TP can be: 2110TPN, 2110TPNL, 2110TPW"},
        {st2110_20_parse_fmtp, "ssn", "SSN=\"ST2110-20:2017", "parameter format: SSN=\"ST2110-20:2017"},
        {st2110_20_parse_fmtp, "interlace", "Interlace", "parameter format: interlace"},
        {st2110_20_parse_fmtp, "tcs", "TCS=sdr",
         "TCS can be: SDR, PQ, HLG, LINEAR, BT2100LINPQ, BT2100LINHLG, ST2065-1, ST428-1, DENSITY, ST2115LOGS3, UNSPECIFIED"},
        {st2110_20_parse_fmtp, "range", "RANGE=WIDE", "RANGE can be: NARROW, FULL, FULLPROTECT"},
        {st2110_20_parse_fmtp, "par", "PAR=1", "parameter format: PAR=1"},
        {st2110_22_parse_fmtp, "cmax", "CMAX=65540", "parameter format: CMAX=65540"},
        {st2110_30_parse_fmtp, "maxudp", "MAXUDP=9000", "MAXUDP can be: 1460, 8960"},
        {st2110_30_parse_fmtp, "tsmode", "TSMODE=OLD", "TSMODE can be: NEW, SAMP, PRES"},
        {st2110_30_parse_fmtp, "tsdelay", "TSDELAY=18446744073709551616",
         "parameter format: TSDELAY=18446744073709551616"},
        {st2110_30_parse_fmtp, "channel-order", "channel-order=" + long_word,
         "parameter format: channel-order=" + long_word},
        {st2110_40_parse_fmtp, "tm", "TM=" + long_word, "TM can be: LLTM, CTM"},
        {st2110_40_parse_fmtp, "tm", "TM=", "parameter format: 'TM='"},
        {st2110_40_parse_fmtp, "did_sdid", "DID_SDID={0x61}", "parameter format: 'DID_SDID={0x61}'"},
        {st2022_8_parse_fmtp, "tp", "TP=2110TPN", "TP can be: 2110TPNL, 2110TPW"},
    };
    // The wording of the third line is left open, but there must be exactly three lines.
    for (const auto& c : cases)
        EXPECT_THAT(refusal(c.set, c.token),
                    testing::ElementsAre(c.message, "failed to parse parameter " + c.key, testing::_));
}

TEST(FormatParameters, RefusesASetThatIsIncompleteOrAtOddsWithItself)
{
    const std::string video_failed = "failed to parse one or more parameters";
    // Printed for a mismatch in either direction: the 2021 edition with neither ALPHA nor
    // ST2115LOGS3, and ALPHA with the 2017 edition.
    const std::string wrong_edition =
        "ST2110-20:2021 must be signaled only ifthe colorimetry value is ALPHA or the TCS value is ST2115LOGS3";
    // A repeated, unknown or missing parameter adds a closing line from the parser, whereas a
    // clash between parameters prints its own message alone. Order shows in the ancillary cases:
    // TM=CTM with the 2018 edition also lacks exactframerate, yet the rule about TM is the one
    // reported.
    const struct {
        ParameterSet set;
        std::string text;
        Lines printed;
    } cases[] = {
        {st2110_20_parse_fmtp,
         video_parameters + "; width=1920",
         {"multiple attribute signaling: width (1 allowed)", video_failed}},
        {st2110_20_parse_fmtp,
         video_parameters + "; profile=High",
         {"unknown attribute: profile=High", video_failed}},
        {st2110_20_parse_fmtp,
         replaced(video_parameters, " SSN=ST2110-20:2017;", ""),
         {"missing required parameter: ssn", video_failed}},
        {st2110_20_parse_fmtp,
         video_parameters + "; segmented",
         {"cannot signal 'segmented' without 'interlace'"}},
        {st2110_20_parse_fmtp,
         replaced(video_parameters, "20:2017", "22:2019"),
         {"ST2110-20: invalid SSN= format parameter"}},
        {st2110_20_parse_fmtp, replaced(video_parameters, "2017", "2021"), {wrong_edition}},
        {st2110_20_parse_fmtp, replaced(video_parameters, "BT709", "ALPHA"), {wrong_edition}},
        {st2110_22_parse_fmtp, "width=1; height=1", {"missing required parameter: tp", video_failed}},
        {st2110_22_parse_fmtp, video_parameters, {"ST2110-22: invalid SSN= format parameter"}},
        {st2110_30_parse_fmtp,
         "width=1",
         {"unknown attribute: width=1", "failed to parse smpte2110-30 fmtp params"}},
        {st2110_40_parse_fmtp,
         "width=1",
         {"unknown attribute: width=1", "failed to parse smpte2110-40 fmtp params"}},
        {st2110_40_parse_fmtp,
         "TM=CTM; SSN=ST2110-40:2018",
         {"ST2110-40: if TM= is signaled SSN value must be ST2110-40:2021"}},
        {st2110_40_parse_fmtp, "SSN=ST2110-20:2017", {"ST2110-40: invalid SSN= format parameter"}},
        {st2110_40_parse_fmtp, "exactframerate=25", {"ST2110-40: SSN= is required"}},
        {st2110_40_parse_fmtp, "TROFF=1", {"ST2110-40: SSN= is required"}},
        {st2110_40_parse_fmtp, "SSN=ST2110-40:2018", {"ST2110-40: exactframerate= is required"}},
        {st2022_8_parse_fmtp, "", {"missing required parameter: tp", "failed to parse TP= parameter"}},
    };
    // Whole lists are compared, so an extra line fails a case as much as a missing one.
    for (const auto& c : cases)
        EXPECT_EQ(refusal(c.set, c.text), c.printed) << c.text;
}

} // namespace
} // namespace kestrova::test
