/*
 * Parses SDP texts with SdpExtractor and compares the resulting stream parameters, or the refusal,
 * with what each text says. Most texts are a session head followed by media blocks that block()
 * builds from the shared attribute strings, with small changes for the case at hand. The extractor
 * is given the index of a media block and yields one stream, or two if that block belongs to a
 * duplicate group. Reasons for failures are visible only in the log, so many tests check the
 * captured lines along with the result.
 */
#include "sdp/sdp_extractor.h"
#include "sdp_texts.h"
#include "support/log_capture.h"

namespace kestrova::test {
namespace {

// Tests remove or exchange this line and the filter by searching for their exact text, so block()
// has to insert both unchanged. The /32 is the TTL that the duplicate test expects.
const std::string connection = "c=IN IP4 239.1.1.1/32\n";
const std::string filter = "a=source-filter: incl IN IP4 239.1.1.1 198.51.100.1\n";

const std::string raw = "a=rtpmap:96 raw/90000\na=fmtp:96 " + video_parameters + "\n";
// Contains no frame rate on purpose: tests append one, or check what happens without it.
const std::string jpeg_xs = "a=rtpmap:96 jxsv/90000\na=fmtp:96 width=1280; height=720; TP=2110TPW\n";
const std::string sdi = "a=rtpmap:96 SMPTE2022-6/27000000\n";
const std::string pcm = "a=rtpmap:96 L24/48000/2\n";

// 30000/1001, or about 29.97003, which the text 29.97 is taken to mean. The comparison is exact,
// so this must round like the extractor's own value; a plain division might differ in the last
// bit.
constexpr double ntsc = 30000 * 0.000999000999000999;

// Payload types listed in formats should have their rtpmap lines in attributes; the order of the
// list matters, since the first one determines the stream.
std::string block(const std::string& media, const std::string& attributes, const std::string& formats = "96")
{
    return "m=" + media + " 5000 RTP/AVP " + formats + "\n" + connection + filter + attributes;
}

class Extractor : public testing::Test {
protected:
    // Returns the parameters by value because the extractor ends with this call.
    SdpStreamParams only_stream(const std::string& media_block)
    {
        const SdpExtractor extractor{head + media_block, 0};
        EXPECT_EQ(extractor.count(), 1);
        return extractor.stream(0);
    }

    // Every refusal throws the same text, so a caller that cares about the cause must look in the
    // log. Being static, it can also be called from a lambda that captures nothing.
    static void expect_refused(const std::string& text, uint32_t index = 0)
    {
        EXPECT_THAT([&] { SdpExtractor(text, index); },
                    testing::ThrowsMessage<std::invalid_argument>(testing::StrEq("sdp is invalid")));
    }

    LogCapture log;
};

TEST_F(Extractor, RecognisesEachStreamType)
{
    using enum SdpStreamType;
    // The second row has two frame rates, of which the first holds. Rows three and four share one
    // rtpmap, and the TP parameter alone turns ST2022_6 into ST2022_8; both report clock rate 0
    // rather than the 27000000 in the text. Audio has no frame rate and gives -1.
    const struct {
        std::string block;
        SdpStreamType type;
        uint32_t clock_rate;
        double fps;
        sdp_tp tp;
        std::string encoding;
    } cases[] = {
        {block("video", raw + "a=framerate:29.97"), ST2110_20, 90000, ntsc, sdp_tp::TPN, "raw"},
        {block("video", jpeg_xs + "a=framerate:29.97\na=framerate:50"), ST2110_22, 90000, ntsc, sdp_tp::TPW,
         "jxsv"},
        {block("video", sdi + "a=framerate:25"), ST2022_6, 0, 25},
        {block("video", sdi + "a=fmtp:96 TP=2110TPNL\na=framerate:50"), ST2022_8, 0, 50, sdp_tp::TPNL},
        {block("audio", pcm + "a=ptime:1"), ST2110_30_31, 48000, -1},
        {block("video", "a=rtpmap:96 smpte291/90000\na=fmtp:96 SSN=ST2110-40:2018; exactframerate=60"),
         ST2110_40, 90000, 60},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.block);
        log.clear();
        const SdpExtractor extractor{head + c.block, 0};
        ASSERT_EQ(extractor.count(), 1);
        const SdpStreamParams& stream = extractor.stream(0);
        EXPECT_EQ(stream.stream_type, c.type);
        EXPECT_EQ(stream.clock_rate, c.clock_rate);
        EXPECT_EQ(extractor.get_fps(0), c.fps);
        EXPECT_EQ(stream.tp, c.tp);
        EXPECT_EQ(stream.encoding_name, c.encoding);
        // The two SDI types are first tried as SMPTE 2110, which fails and logs one line before
        // the second attempt succeeds. The others succeed at once and must not log it.
        EXPECT_EQ(log.count("cannot parse using smpte2110"),
                  c.type == ST2022_6 || c.type == ST2022_8 ? 1U : 0U);
        EXPECT_TRUE(log.has(LogLevel::info, "sdp parsed successfully"));
        EXPECT_FALSE(log.has(LogLevel::error, ""));
    }
}

TEST_F(Extractor, CopiesTheVideoParameters)
{
    const SdpStreamParams stream = only_stream(block(
        "video",
        "a=rtpmap:96 jxsv/90000\n"
        "a=fmtp:96 profile=High; width=720; height=576; exactframerate=25; interlace; TP=2110TPN; flag; empty=; "
        "colorimetry=BT601; TROFF=700; CMAX=6; MAXUDP=8960; TSMODE=SAMP; TSDELAY=5000000000"));
    EXPECT_EQ(stream.width, 720);
    EXPECT_EQ(stream.height, 576);
    EXPECT_EQ(stream.fps, 25);
    EXPECT_TRUE(stream.fps_is_integer);
    EXPECT_EQ(stream.scan_type, sdp_scan_type::interlaced);
    EXPECT_EQ(stream.colorimetry, sdp_colorimetry::BT601);
    EXPECT_EQ(stream.troff, 700U);
    EXPECT_EQ(stream.cmax, 6);
    EXPECT_EQ(stream.max_udp, 8960);
    EXPECT_EQ(stream.ts_mode, sdp_ts_mode::SAMP);
    // The delay is larger than 2^32, so it must not pass through a 32-bit value on its way here.
    EXPECT_EQ(stream.ts_delay, 5000000000U);
    // Parameters that the extractor does not know are kept in the order of the text.
    EXPECT_EQ(stream.extra_params,
              (std::vector<sdp_extra_param>{{"profile", "High"}, {"flag"}, {"empty", ""}}));
}

TEST_F(Extractor, CountsPacketsForBlockPackingOnly)
{
    // Row one has 1920 * 1080 * 2.5 = 5,184,000 bytes; at 1260 per packet that is 4114.3, rounded
    // up to 4115, and each packet is 62 bytes longer than its payload. MAXUDP=8960 allows seven
    // times the payload: 9,331,200 / 8820 gives 1058. The KEY row divides evenly into 100 and gets
    // no extra packet.
    const struct {
        std::string parameters;
        int32_t packets, size;
    } cases[] = {
        {"width=1920; height=1080; sampling=YCbCr-4:2:2; depth=10; PM=2110BPM", 4115, 1322},
        {"width=1920; height=1080; sampling=ICtCp-4:4:4; depth=12; PM=2110BPM; MAXUDP=8960", 1058, 8882},
        {"width=1920; height=1080; sampling=CLYCbCr-4:2:0; depth=10; PM=2110BPM", 3086, 1322},
        {"width=1260; height=100; sampling=KEY; depth=8; PM=2110BPM", 100, 1322},
        {"width=32767; height=32767; sampling=RGB; depth=16f; PM=2110BPM", 5112745, 1322}, // over 2^32 bytes
        {"width=1920; height=1080; sampling=YCbCr-4:2:0; depth=16; PM=2110BPM", 0, 0},     // no pixel group
        {"width=1920; height=1080; sampling=YCbCr-4:2:2; depth=10; PM=2110GPM", 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.parameters);
        const SdpStreamParams stream = only_stream(block(
            "video", "a=rtpmap:96 raw/90000\n"
                     "a=fmtp:96 exactframerate=50; colorimetry=BT709; SSN=ST2110-20:2017; TP=2110TPN; " +
                         c.parameters));
        EXPECT_EQ(stream.packets_per_frame, c.packets);
        EXPECT_EQ(stream.packet_size, c.size);
        // 400 is 8 bits times the 50 frames per second in the text; without a packet count the
        // rate is 0.
        EXPECT_EQ(stream.bit_rate, 400.0 * c.packets * c.size);
    }
}

TEST_F(Extractor, ReadsTheAudioFormatOfTheFirstPayloadType)
{
    const std::string mixed =
        "a=rtpmap:96 L24/48000/2\na=rtpmap:97 AM824/96000/8\na=rtpmap:98 L16/44100\na=ptime:0.125";
    // All rows use the same attributes and only the order of the payload types changes. L16/44100
    // names no channel count, which means one channel, and AM824 counts as 32 bits.
    const struct {
        std::string formats;
        int32_t bit_depth, channels;
        uint32_t clock_rate;
    } cases[] = {{"96 97 98", 24, 2, 48000}, {"97 96 98", 32, 8, 96000}, {"98 97 96", 16, 1, 44100}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.formats);
        const SdpStreamParams stream = only_stream(block("audio", mixed, c.formats));
        EXPECT_EQ(stream.bit_depth, c.bit_depth);
        EXPECT_EQ(stream.channels, c.channels);
        EXPECT_EQ(stream.clock_rate, c.clock_rate);
        EXPECT_EQ(stream.ptime, 0.125);
    }
}

TEST_F(Extractor, KeepsTheVideoFormatsOfOneBlockApart)
{
    const auto ancillary = [](const std::string& format) {
        return "a=rtpmap:" + format + " smpte291/27000\na=fmtp:" + format +
               " SSN=ST2110-40:2021; exactframerate=25; TROFF=9; TM=LLTM\n";
    };

    // Format 96 comes first, so nothing of format 100 may leak into the result: TROFF=9 belongs to
    // the ancillary data, and the video keeps 0.
    const SdpStreamParams video = only_stream(block("video", raw + ancillary("100"), "96 100"));
    EXPECT_EQ(video.stream_type, SdpStreamType::ST2110_20);
    EXPECT_EQ(video.clock_rate, 90000U);
    EXPECT_EQ(video.width, 1920);
    EXPECT_EQ(video.troff, 0U);

    // The second text gives one payload type both meanings, of which the last holds.
    for (const std::string& text :
         {block("video", raw + ancillary("100"), "100 96"), block("video", raw + ancillary("96"))}) {
        const SdpStreamParams data = only_stream(text);
        EXPECT_EQ(data.stream_type, SdpStreamType::ST2110_40);
        EXPECT_EQ(data.clock_rate, 27000U);
        EXPECT_EQ(data.anc_fps, 25);
        EXPECT_EQ(data.anc_troff, 9U);
        EXPECT_EQ(data.anc_tm, sdp_tm::LLTM);
        EXPECT_EQ(data.width, 0);
    }

    // Only payload type 97 has a TP parameter, so the type of the stream follows from which of the
    // two is listed first.
    const std::string timed_sdi = "a=rtpmap:97 SMPTE2022-6/27000000\na=fmtp:97 TP=2110TPW";
    EXPECT_EQ(only_stream(block("video", sdi + timed_sdi, "96 97")).stream_type, SdpStreamType::ST2022_6);
    EXPECT_EQ(only_stream(block("video", sdi + timed_sdi, "97 96")).stream_type, SdpStreamType::ST2022_8);
}

TEST_F(Extractor, GivesDuplicatesInTheOrderOfTheGroupLine)
{
    // The group names blue before red although red comes first in the text. The blue block has no
    // connection line of its own and relies on the one at session level.
    const std::string text =
        "v=0\ns=Test\nc=IN IP4 198.51.100.9\nb=AS:1\nb=CT:2\nb=X:3\na=group:DUP blue red\n" +
        block("audio", pcm + "a=mid:sound\n") + block("video", raw + "a=mid:red\n") +
        "m=video 6000 RTP/AVP 96\nb=AS:4\na=source-filter: incl IN IP4 * 198.51.100.2\na=mid:blue\n" + raw;
    // Block 0 is the audio block, which is in no group, so it gives a single stream.
    EXPECT_EQ(SdpExtractor(text, 0).count(), 1);

    // Asking for block 1, which is red, yields the whole group, and still with blue as stream 0.
    const SdpExtractor extractor{text, 1};
    ASSERT_EQ(extractor.count(), 2);
    const auto path = [](const SdpStreamParams& s) {
        return std::tuple{s.media_block_index, s.source_address, s.destination_address, int{s.port},
                          int{s.ttl}};
    };
    // The address comes from the session line, which has no TTL, so 64 is used. The source comes
    // from the filter in the block, whose destination is a wildcard.
    EXPECT_THAT(path(extractor.stream(0)), testing::FieldsAre(2, "198.51.100.2", "198.51.100.9", 6000, 64));
    EXPECT_THAT(path(extractor.stream(1)), testing::FieldsAre(1, "198.51.100.1", "239.1.1.1", 5000, 32));

    const sdp_bandwidth& bandwidth = extractor.stream(0).bandwidth;
    // The block's AS:4 replaces the session's AS:1, while CT:2 is inherited because the block does
    // not set it. The unknown type X is not kept.
    EXPECT_EQ(bandwidth.as, 4);
    EXPECT_EQ(bandwidth.ct, 2);
    EXPECT_FALSE(bandwidth.rr || bandwidth.other);

    EXPECT_EQ(extractor.get_scan_type(1), sdp_scan_type::progressive);
    // With two streams, -1 and 2 lie just outside the range; the getters answer with fixed values
    // instead of throwing.
    for (const int outside : {-1, 2}) {
        EXPECT_EQ(extractor.get_fps(outside), -1.0);
        EXPECT_EQ(extractor.get_scan_type(outside), sdp_scan_type::none);
    }
}

TEST_F(Extractor, LogsMissingTimingButLeavesTheVerdictToTheSender)
{
    // The missing frame rate is logged as an error, yet the constructor does not throw; the caller
    // sees 0 and has to decide. A missing ptime is treated the same way.
    EXPECT_EQ(only_stream(block("video", jpeg_xs)).fps, 0);
    EXPECT_TRUE(log.has(LogLevel::error, "frames per second not provided"));

    EXPECT_EQ(only_stream(block("audio", pcm)).ptime, 0);
    EXPECT_TRUE(log.has(LogLevel::error, "2110_30/31 is missing some required attributes:"));
    EXPECT_TRUE(log.has(LogLevel::error, "]    (03) ptime"));
}

TEST_F(Extractor, RefusesWithTheReasonInTheLog)
{
    const std::string video = block("video", raw);
    // 4294967295 is the largest index and would become 0 if one were added before the comparison.
    // In the sixth row the requested block is complete, but its duplicate has no connection,
    // neither of its own nor from the session, and that refuses the whole text.
    const struct {
        std::string text;
        uint32_t index;
        Lines logged;
    } cases[] = {
        {head + block("video", "a=rtpmap:96 VP8/90000"), 0, {"sdp parsing failed parser 0x0 session 0x0"}},
        {head, 0, {"media block index 0 exceeds the number of media blocks 0"}},
        {head + video, 4294967295, {"media block index 4294967295 exceeds the number of media blocks 1"}},
        {head + "a=group:DUP a b c\n" + video + "a=mid:a\n" + video + "a=mid:b\n" + video + "a=mid:c\n",
         1,
         {"bad number of dup sessions: 3"}},
        {head + replaced(video, filter, ""),
         0,
         {"bad sdp format, missing a=source-filter", "failed to parse networking info"}},
        {head + "a=group:DUP a b\n" + video + "a=mid:a\n" + replaced(video, connection, "") + "a=mid:b\n",
         0,
         {"no connection information for stream 1"}},
        {head + replaced(video, connection, "c=IN IP6 ff02::1\n"), 0, {"address type not supported: 2"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Without this, a line logged for an earlier text could satisfy the check for a later one.
        log.clear();
        expect_refused(c.text, c.index);
        for (const std::string& line : c.logged)
            EXPECT_TRUE(log.has(LogLevel::error, line));
    }
}

TEST_F(Extractor, TheEnvironmentSilencesTheParserAtEachParse)
{
    // Sets the variable for a single parse, so the two calls below also show that it is read anew
    // each time and not remembered from the first.
    const auto printed_with = [](const char* value) {
        const ScopedEnv variable{"SDP_PARSER_DISABLE_LOGGING", value};
        return printed_by([] { expect_refused("v=x"); });
    };
    // The value is not read as a number, since 1x silences the parser and 01 does not.
    EXPECT_EQ(printed_with("1x"), Lines{});
    // Both profiles refuse the line; it is said once.
    EXPECT_EQ(printed_with("01"), Lines{"bad version - v=x"});
}

} // namespace
} // namespace kestrova::test
