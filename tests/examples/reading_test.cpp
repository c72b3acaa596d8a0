// What the examples read from an SDP and from the headers of a packet.
#include "format.h"
#include "rtp.h"

#include <gmock/gmock.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kestrova::test {
namespace {

using testing::ElementsAreArray;

TEST(ExampleReading, TheSourceOfEachBlockIsTakenFromTheFilterThatTheLibraryReads)
{
    const std::string before = "v=0\ns=x\nt=0 0\n";
    const std::string block = "m=audio 50030 RTP/AVP 97\nc=IN IP4 239.1.1.1/16\n";
    const struct {
        std::string name;
        std::string sdp;
        std::vector<std::string> sources;
    } cases[] = {
        {"spaced", before + block + "a=source-filter: incl IN IP4 239.1.1.1 10.0.0.1\n", {"10.0.0.1"}},
        {"unspaced", before + block + "a=source-filter:incl IN IP4 239.1.1.1 10.0.0.1\n", {"10.0.0.1"}},
        {"runs of spaces and a line end of CR LF",
         before + block + "a=source-filter:   incl  IN   IP4 239.1.1.1   10.0.0.1 \r\n",
         {"10.0.0.1"}},
        {"excluding", before + block + "a=source-filter:excl IN IP4 239.1.1.1 10.0.0.1\n", {"10.0.0.1"}},
        {"the first of a block",
         before + block +
             "a=source-filter:incl IN IP4 239.1.1.1 10.0.0.1\n"
             "a=source-filter:incl IN IP4 239.1.1.1 10.0.0.2\n",
         {"10.0.0.1"}},
        {"one for each block",
         before + block + "a=source-filter:incl IN IP4 239.1.1.1 10.0.0.1\n" + block + block +
             "a=source-filter: incl IN IP4 239.1.1.2 10.0.0.2\n",
         {"10.0.0.1", "", "10.0.0.2"}},
        // The library reads none of these.
        {"before the first block", before + "a=source-filter:incl IN IP4 239.1.1.1 10.0.0.1\n" + block, {""}},
        {"another case", before + block + "a=Source-Filter:incl IN IP4 239.1.1.1 10.0.0.1\n", {""}},
        {"a space before the colon",
         before + block + "a=source-filter :incl IN IP4 239.1.1.1 10.0.0.1\n",
         {""}},
        {"a tab between words", before + block + "a=source-filter:incl\tIN IP4 239.1.1.1 10.0.0.1\n", {""}},
        {"another mode", before + block + "a=source-filter:any IN IP4 239.1.1.1 10.0.0.1\n", {""}},
        {"no source", before + block + "a=source-filter:incl IN IP4 239.1.1.1\n", {""}},
    };
    for (const auto& [name, sdp, sources] : cases) {
        SCOPED_TRACE(name);
        // ElementsAreArray compares length as well as order, so a block left out fails even where
        // its source would be empty.
        EXPECT_THAT(example::source_addresses(sdp), ElementsAreArray(sources));
    }
}

TEST(ExampleReading, APacketThatIsNotRtpVersion2HasNoSequenceNumber)
{
    // The extended sequence number of video follows the 12 bytes of the RTP header.
    std::vector<uint8_t> headers{0x80, 96, 0x12, 0x34, 0, 0, 0, 0, 0, 0, 0, 0, 0xAB, 0xCD};
    EXPECT_EQ(example::sequence_of(headers, false), std::optional<uint32_t>{0x1234});
    // Bytes 2 and 3 are the low half, high byte first: 0x12, 0x34 make 0x1234. For video, 0xAB,
    // 0xCD go above them as the upper 16 bits.
    EXPECT_EQ(example::sequence_of(headers, true), std::optional<uint32_t>{0xABCD'1234});
    // The version is the top two bits of the first byte: 0x80 holds 2, while these hold 0, 1, 3
    // and 0. 0x3F sets all six bits below the version, which must not make up for it.
    for (const uint8_t first_byte : {0x00, 0x40, 0xC0, 0x3F}) {
        // As an int the byte is printed as a number; a uint8_t would come out as a character.
        SCOPED_TRACE(int{first_byte});
        headers[0] = first_byte;
        EXPECT_EQ(example::sequence_of(headers, false), std::nullopt);
        EXPECT_EQ(example::sequence_of(headers, true), std::nullopt);
    }
}

} // namespace
} // namespace kestrova::test
