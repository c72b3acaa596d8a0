/*
 * Passes whole session descriptions to sdp_parse_session and checks the result code, the printed
 * lines and, where parsing succeeds, the records. The function parse captures the output of one
 * run and bundles it with the session and the result; expect_results does this for a table of
 * texts that share a result and a profile. The codes seen here are 0 for an accepted text, 5 for a
 * refused one and 3 for one that a profile passes over. Without a profile, encoding names and fmtp
 * parameters stay plain strings; the SMPTE profiles interpret them and add rules of their own.
 */
#include "sdp/profiles.h"
#include "sdp_texts.h"

namespace kestrova::test {
namespace {

// Ends in a newline with its media block still open, so a line that a test appends belongs to that
// block.
const std::string video = head + "m=video 5000 RTP/AVP 96\n";
const std::string audio = head + "m=audio 5000 RTP/AVP 97\n";
// Has to stand below video, because objects at namespace scope are initialized in the order of
// their definitions within a file.
const std::string raw = video + "a=rtpmap:96 raw/90000\n";

struct Parsed {
    sdp_session session;
    // Has no value until parse assigns it.
    int result;
    Lines printed;
};

Parsed parse(const std::string& text, const sdp_specific& profile = sdp_no_specific)
{
    Parsed parsed;
    // The lambda writes through a reference to parsed, so session and result are filled in before
    // the captured lines are stored.
    parsed.printed = printed_by([&] { parsed.result = sdp_parse_session(parsed.session, text, profile); });
    return parsed;
}

struct Case {
    std::string text;
    Lines printed;
};

// An empty printed list is a check too: the text must give the result without a word on standard
// error.
void expect_results(int result, const sdp_specific& profile, const std::vector<Case>& cases)
{
    for (const Case& c : cases) {
        const Parsed parsed = parse(c.text, profile);
        EXPECT_EQ(parsed.result, result) << c.text;
        EXPECT_EQ(parsed.printed, c.printed) << c.text;
    }
}

// The closing newline lets blocks be joined with a plain +.
std::string block_with_mid(const std::string& mid)
{
    return "m=video 5000 RTP/AVP 96\na=mid:" + mid + "\n";
}

TEST(Parser, ReadsEveryLevelIntoItsRecords)
{
    // The order of the session lines is loose: a second o= line and a p= line ahead of i= do no
    // harm. The text after the empty line isn't in the form x=, so it would be reported if parsing
    // went on past that line.
    const Parsed parsed =
        parse("v=0\r\no=a\r\no=b\r\ns=Studio 4 \t\r\np=1\r\ni=x\r\nc=IN IP6 ff02::1\r\nb=CT:7\r\nb=X-Y:8\r\n"
              "t=0 0\r\nz=0\r\na=tool:x\r\n"
              "m=video 5000/2 RTP/AVPF 96 97\r\ni=x\r\nc=IN IP4 239.1.1.1/32\r\nb=TIAS:3000000000\r\nk=x\r\n"
              "a=sendonly\r\na=rtpmap:97 any/90000/x/y\r\na=fmtp:97 free text\r\na=ptime:-1.25e-1\r\n"
              "a=source-filter: excl IN IP4 239.1.1.1 " +
              std::string(300, '7') +
              "\r\n"
              "\r\nan empty line has ended the description");
    ASSERT_EQ(parsed.result, 0);
    EXPECT_EQ(parsed.printed, Lines{});
    const sdp_session& session = parsed.session;
    // Trailing spaces and tabs are cut off, the inner space is kept.
    EXPECT_EQ(session.name, "Studio 4");
    EXPECT_EQ(session.connection.value().addrtype, sdp_addrtype::ip6);
    EXPECT_EQ(session.bandwidth.ct, 7);
    // A bandwidth type the parser doesn't know, X-Y here, lands in this one shared field.
    EXPECT_EQ(session.bandwidth.other, 8);

    ASSERT_EQ(session.media.size(), 1U);
    const sdp_media& media = session.media[0];
    EXPECT_EQ(media.port, 5000);
    EXPECT_EQ(media.port_count, 2);
    EXPECT_EQ(media.connection.value().address, "239.1.1.1");
    EXPECT_EQ(media.connection.value().ttl, 32);
    // The text says 3000000000, which is held at the largest 32-bit signed value instead of
    // wrapping to a negative one.
    EXPECT_EQ(media.bandwidth.tias, 2147483647);
    // The block has five a= lines but four records, as sendonly leaves none in this list. The
    // indexes below therefore start with rtpmap.
    ASSERT_EQ(media.attributes.size(), 4U);
    const auto& rtpmap = std::get<sdp_rtpmap>(media.attributes[0]);
    // The format member is an index into media.formats, not the payload type: 97 stands second in
    // the m= line.
    EXPECT_EQ(media.formats.at(rtpmap.format).payload_type, 97);
    EXPECT_EQ(std::get<std::string>(rtpmap.encoding_name), "any");
    // Everything after the second slash is one string, further slashes included.
    EXPECT_EQ(std::get<std::string>(rtpmap.encoding_parameters), "x/y");
    EXPECT_EQ(std::get<std::string>(std::get<sdp_fmtp>(media.attributes[1]).parameters), "free text");
    // Sign and exponent are accepted. An exact comparison works because -0.125 is a power of two
    // and has no rounding error.
    EXPECT_EQ(std::get<sdp_ptime>(media.attributes[2]).milliseconds, -0.125F);
    const auto& filter = std::get<sdp_source_filter>(media.attributes[3]);
    EXPECT_EQ(filter.mode, sdp_filter_mode::exclude);
    // The text has 300 characters; the address is cut to 255 without a message or a failure.
    EXPECT_EQ(filter.source_address, std::string(255, '7'));
}

TEST(Parser, SkipsBlocksItCannotUseButCountsThem)
{
    const Parsed parsed =
        parse(head + "m=application 9 TCP *\nc=bad\n??\nm=video 1 UDP 33\na=ptime:0\nm=audio 2 RTP/AVP 97\n");
    EXPECT_EQ(parsed.result, 0);
    EXPECT_EQ(parsed.printed, (Lines{"warning - media type not supported: application",
                                     "'x=<token>' format not found", "media protocol not supported: UDP"}));
    // The two unusable blocks still take up entries, so the position in media matches the block's
    // place in the text: the audio block is third and has index 2.
    ASSERT_EQ(parsed.session.media.size(), 3U);
    EXPECT_EQ(parsed.session.media[2].block_index, 2);
    EXPECT_EQ(parsed.session.media[2].port, 2);
}

// 65535 fills the 16 bits of a UDP port and 255 the 8 bits of a TTL. The next higher values, 65536
// and 256, are among the malformed lines below.
TEST(Parser, KeepsTheLargestTtlAndPortThatAHeaderCarries)
{
    const Parsed parsed = parse(head + "m=video 65535 RTP/AVP 96\nc=IN IP4 239.1.1.1/255\n");
    ASSERT_EQ(parsed.result, 0);
    const sdp_media& media = parsed.session.media.at(0);
    EXPECT_EQ(media.port, 65535);
    EXPECT_EQ(media.connection.value().ttl, 255);
}

TEST(Parser, RefusesMalformedLines)
{
    // A multicast address with /0 gets the same message as one with no TTL at all.
    const std::string needs_ttl =
        "connection information with an IP4  multicast address requires a TTL value";
    expect_results(5, sdp_no_specific,
                   {
                       {"", {"missing required sdp version"}},
                       {"\n" + head, {"missing required sdp version"}},
                       {"v:0", {"'x=' format not found", "missing required sdp version"}},
                       {"v=x\ns=a", {"bad version - v=x"}},
                       {"v=0", {"no more sdp fields after version"}},
                       {"v=0\no=a", {"missing required sdp session name"}},
                       {"v=0\ns= \nt=0 0", {"'x=<token>' format not found"}},
                       {"v=0\ns=a\n", {"no more sdp fields after session name"}},
                       {head + "x=1", {"unsupported session descriptor: 'x='"}},
                       {head + "r=7d 1h 0", {}},
                       {video + "a=mid:a\ni=late", {}},
                       {video + "c=IN", {"bad connection information addrtype"}},
                       {video + "c=IN IP4 239.1.1.1", {needs_ttl}},
                       {video + "c=IN IP4 224.0.0.1/0", {needs_ttl}},
                       {video + "c=IN IP4 239.1.1.1/64/2", {"bad connection information ttl"}},
                       {video + "c=IN IP4 239.1.1.1/256", {"bad connection information ttl"}},
                       {video + "c=IN IP4 239.1.1.1/300", {"bad connection information ttl"}},
                       {video + "c=IN IP4 10.0.0.1/-1", {"bad connection information ttl"}},
                       {video + "b=:1", {"bad bandwidth information: bwtype"}},
                       {video + "b=AS", {"bad bandwidth information: bandwidth"}},
                       {video + "b=AS:1\nb=AS:1", {"multiple use of bandwidth type: AS"}},
                       {video + "b=X:1\nb=Y:1", {"multiple use of bandwidth type: Y"}},
                       {head + "m=video", {"bad media descriptor - port"}},
                       {head + "m=audio 70000 RTP/AVP 97", {"bad media descriptor - port"}},
                       {head + "m=video 65536/2 RTP/AVP 96", {"bad media descriptor - port"}},
                       {head + "m=video -1 RTP/AVP 96", {"bad media descriptor - port"}},
                       {head + "m=video 1/x RTP/AVP 96", {"bad media descriptor - num_ports"}},
                       {head + "m=video 1 RTP/AVP", {"bad media descriptor - fmt"}},
                       {head + "m=video 1 RTP/AVP 96 9x", {"bad media descriptor - fmt"}},
                   });
}

TEST(Parser, RefusesMalformedAttributes)
{
    // Takes the lines by value so that it can add the closing one.
    const auto attribute = [](const std::string& line, Lines printed) {
        // The name is the text before the first colon: "rtpmap:96 raw" gives rtpmap. Without a
        // colon, as in "ptime", find returns npos and substr takes the whole line.
        printed.push_back("parsing attribute: " + line.substr(0, line.find(':')));
        return Case{video + "a=" + line, printed};
    };
    // The first case is written out by hand because an attribute with no name prints no closing
    // line. 1e39 is beyond the largest float, about 3.4e38, and is refused with the same message
    // as nan. The decimal sign is a point, so 0,125 isn't a number.
    expect_results(
        5, sdp_no_specific,
        {
            {video + "a=:", {"missing attribute value"}},
            attribute("rtpmap:96", {"missing required field - encoding-name"}),
            attribute("rtpmap:96 raw", {"missing required field - clock-rate"}),
            attribute("rtpmap:x raw/1",
                      {"invalid value 'x'. Integer is expected", "parsing field: payload_type"}),
            attribute("rtpmap:96 raw/9k",
                      {"invalid value '9k'. Integer is expected", "parsing field: clock_rate"}),
            attribute("rtpmap:96 raw/00", {"invalid clock-rate: 00"}),
            attribute("fmtp:97 x", {"media format not found: 97. Media formats are listed in m=",
                                    "parsing field: format"}),
            attribute("ptime", {"no value specified"}),
            attribute("ptime:0,125", {"invalid value '0,125'. Number is expected"}),
            attribute("ptime:nan", {"invalid packet-time: nan"}),
            attribute("ptime:1e39", {"invalid packet-time: 1e39"}),
            attribute("framerate:--25",
                      {"invalid value '--25'. Number is expected", "parsing field: frame_rate"}),
            attribute("framerate:0.0", {"invalid frame_rate: 0.0"}),
            attribute("framerate:inf", {"invalid frame_rate: inf"}),
            attribute("source-filter:", {"missing source-filter mode type"}),
            attribute("source-filter: only IN IP4 a b", {"bad source-filter mode type"}),
            attribute("source-filter: incl IN IP4 a", {"bad source-filter src-addr"}),
            attribute("mid:", {"no value specified", "parsing field: identification_tag"}),
            attribute("mid:a\na=mid:b",
                      {"media cannot have more than one mid field. Previous was: 'a'. Current: 'b'"}),
        });
}

TEST(Grouping, RefusesAmbiguousTags)
{
    // A tag must be unique within its group and across groups. Only the repeat within one line is
    // reported with the attribute being parsed; the repeat across two lines prints the bare
    // message. Two blocks with the same mid are refused as well.
    expect_results(
        5, sdp_no_specific,
        {
            {head + "a=group:DUP", {"a group must have at least one id tag", "parsing attribute: group"}},
            {head + "a=group:DUP a a",
             {"non unique group identification tag: a", "parsing attribute: group"}},
            {head + "a=group:DUP a\na=group:LS b a\n" + block_with_mid("a"),
             {"non unique group identification tag: a"}},
            {head + "a=group:DUP a\n" + block_with_mid("a") + block_with_mid("a"),
             {"identification tag 'a' is used by more than one stream"}},
        });
}

TEST(Grouping, DropsAnIncompleteGroupAndKeepsTheOthers)
{
    // No block has the tag x, so the first group is incomplete. The second names its tags as c b,
    // against the order of the blocks, to tell a tag's position from its block.
    const Parsed parsed = parse(head + "a=group:DUP a x\na=group:DUP c b\n" + block_with_mid("a") +
                                block_with_mid("b") + block_with_mid("c"));
    ASSERT_EQ(parsed.result, 0);
    EXPECT_EQ(
        parsed.printed,
        Lines{
            "warning - group 'DUP' tag 'x' does not have a matching media with 'mid=x' defined. Ignoring it..."});
    const auto& media = parsed.session.media;
    // Block a loses its mid along with the group, both the member and the attribute record.
    EXPECT_FALSE(media.at(0).group || media.at(0).mid || media.at(0).first<sdp_mid>());
    // The group member is an index into session.attributes, and it must still lead to the right
    // entry after the other group has been dropped.
    const auto& kept = std::get<sdp_group>(parsed.session.attributes.at(media.at(1).group.value()));
    // Tags keep the order of the group line and point to blocks by index: c is block 2, b is block
    // 1.
    EXPECT_EQ(kept.tags.at(0).media, 2U);
    EXPECT_EQ(kept.tags.at(1).media, 1U);
}

TEST(Grouping, AGroupLineEndsItsBlockAndABlockWithoutMidEndsAllGroups)
{
    // The group line closes the second block, so the a=mid:b after it comes too late to count.
    // That block, number 1 counting from 0, is left without a mid, and this cancels grouping for
    // the whole session.
    const Parsed parsed =
        parse(head + block_with_mid("a") + "m=video 1 RTP/AVP 96\na=group:DUP a b\na=mid:b\n");
    EXPECT_EQ(parsed.result, 0);
    EXPECT_EQ(
        parsed.printed,
        (Lines{"warning - got a=group. Ending the media-block",
               "warning - media line 1 does not contain an a=mid attribute. Ignoring all grouping..."}));
    // Neither the group nor the late mid remains at session level.
    EXPECT_TRUE(parsed.session.attributes.empty());
    // The first block has a valid mid, yet it belongs to no group either.
    EXPECT_FALSE(parsed.session.media.at(0).group);
}

TEST(Profiles, PassOverWhatIsNotTheirs)
{
    // Result 3 is no parse error, and the profile itself prints nothing; the one line expected is
    // the general warning about m=text. Media type and encoding count together: L24/48000 is
    // passed over in a video block. A second format without an rtpmap, 98 here, also leads to 3.
    expect_results(3, sdp_smpte2110,
                   {
                       {video + "a=rtpmap:96 SMPTE2022-6/27000000\na=fmtp:96 TP=2110TPW", {}},
                       {video + "a=rtpmap:96 L24/48000", {}},
                       {audio + "a=rtpmap:97 L20/48000", {}},
                       {head + "m=audio 1 RTP/AVP 97 98\na=rtpmap:97 L24/48000", {}},
                       {audio + "a=rtpmap:97 L24/48000\nm=text 1 RTP/AVP 1",
                        {"warning - media type not supported: text"}},
                   });
    // SMPTE2022-6 is passed over here too when it stands in an audio block.
    expect_results(3, sdp_smpte2022, {{raw, {}}, {audio + "a=rtpmap:97 SMPTE2022-6/27000000", {}}});
}

TEST(Profiles, RefuseUnsoundBlocks)
{
    // A complete block, so that the cases built on it fail only for what they add.
    const std::string raw_with_fmtp = raw + "a=fmtp:96 " + video_parameters + "\n";
    // The fmtp line says 30000/1001, about 29.97. A framerate of 30 is already too far from it, so
    // the comparison doesn't round to whole frames.
    const Lines inconsistent{"inconsistent a=framerate and a=fmtp exactframerate= parameter"};
    // An fmtp line can't be read before the rtpmap that names its encoding. The check for required
    // attributes is made for the single format: 96 is complete in the third case, yet 97 is
    // refused for having no fmtp. For audio, what follows the L must be an integer to the end,
    // which L24le isn't, and a channel count of 0 is refused.
    expect_results(
        5, sdp_smpte2110,
        {
            {video + "a=fmtp:96 x",
             {"Media sub type unknown when parsing fmtp attributes", "parsing attribute: fmtp"}},
            {raw, {"media format 96 is missing required attributes:", "   (04) fmtp"}},
            {replaced(raw_with_fmtp, "AVP 96", "AVP 96 97") + "a=rtpmap:97 jxsv/90000",
             {"media format 97 is missing required attributes:", "   (04) fmtp"}},
            {raw_with_fmtp + "a=framerate:30", inconsistent},
            {raw_with_fmtp + "a=framerate:59.94", inconsistent},
            {audio + "a=rtpmap:97 L24/48000/0",
             {"invalid num-channels: 0", "parsing field: encoding_parameters", "parsing attribute: rtpmap"}},
            {audio + "a=rtpmap:97 L24/48000/two",
             {"invalid value 'two'. Integer is expected", "invalid num-channels 'two': expected <int>",
              "parsing field: encoding_parameters", "parsing attribute: rtpmap"}},
            {audio + "a=rtpmap:97 L24le/48000",
             {"invalid value '24le'. Integer is expected", "invalid bit-depth 'L24le': expected L<int>",
              "parsing field: encoding_name", "parsing attribute: rtpmap"}},
        });
    // The same order is required under this profile, but it is reported in other words.
    expect_results(5, sdp_smpte2022,
                   {{video + "a=fmtp:96 TP=2110TPW",
                     {"a=rtpmap must appear before a=fmtp in the SDP", "parsing attribute: fmtp"}}});
}

} // namespace
} // namespace kestrova::test
