// Timestamps and per-packet info.
#include "rx/packet_info_filler.h"
#include "rx/timestamp_convertor.h"

#include "device/device_ids.h"
#include "support/log_capture.h"
#include "util/byte_order.h"

namespace kestrova {
namespace {

// The default of 1,000,000 kHz makes one tick one nanosecond. An unknown format gives a null
// pointer, so callers that dereference the result must pass 0, 1 or 2.
std::unique_ptr<TSConvertInterface> convertor(uint32_t format, uint32_t frequency_khz = 1'000'000)
{
    return create_ts_convertor(format, frequency_khz, std::make_shared<DevToHostTimeMerot>());
}

TEST(Timestamps, AreConvertedToEachFormat)
{
    struct Case {
        uint32_t format;
        uint32_t frequency_khz;
        uint64_t device_time;
        uint64_t expected;
    };
    // Format 0 only drops the top bit. Format 1 scales ticks: 11 at 156.25 MHz are 11 * 6.4 =
    // 70.4, cut to 70, and the 500 MHz row would overflow if the ticks were first multiplied by
    // 1,000,000. Format 2 has seconds in the upper word and nanoseconds in the lower, and ignores
    // the high bits set in the last row.
    const Case cases[] = {
        {0, 156'250, 0x8102'0304'0506'0708, 0x0102'0304'0506'0708},
        {1, 1'000'000, 123'456'789'012, 123'456'789'012},
        {1, 156'250, 11, 70},
        {1, 500'000, 0x6000'0000'0000'0000, 0xC000'0000'0000'0000},
        {2, 156'250, 0x0000'0005'0000'00FA, 5'000'000'250},
        {2, 156'250, 0x8000'0005'C000'00FA, 5'000'000'250},
    };
    for (const Case& c : cases)
        EXPECT_EQ(convertor(c.format, c.frequency_khz)->convert(to_big_endian(c.device_time)), c.expected);
    EXPECT_FALSE(convertor(3));
}

TEST(Timestamps, AreKnownForEveryAdapterWithARealTimeClockAndForNoneBeforeTheFirstModel)
{
    for (const uint32_t id : ptp_rtc_device_ids)
        EXPECT_TRUE(create_time_strategy(id)) << id;
    EXPECT_FALSE(create_time_strategy(min_data_path_device_id - 1));
}

TEST(PacketInfo, HoldsTheSizesInTheOrderThatTheFlagsAskFor)
{
    struct Case {
        uint64_t flags;
        uint16_t header_size;
        uint16_t packet_size;
        uint16_t first;
        uint16_t second;
    };
    // Payload is the packet less 42 network bytes and the header: 1362 - 42 - 20 = 1300. Bit 0x40
    // puts it first, even together with 0x80; 0x80 alone puts the header first. A 60-byte packet
    // would come to -2, which must become 0 and not wrap.
    const Case cases[] = {
        {0x40, 20, 1362, 1300, 20}, {0xC0, 20, 1362, 1300, 20}, {0x80, 20, 1362, 20, 1300},
        {0x80, 0, 1342, 1300, 0},   {0x40, 20, 60, 0, 20},      {0x80, 20, 60, 20, 0},
    };
    const test::LogCapture log;
    for (const Case& c : cases) {
        const auto filler = create_packet_info_filler(
            c.flags, {.capacity = 327'680, .network_header_length = 42, .header_size = c.header_size},
            convertor(0));
        // The timestamp is in device byte order: on a little-endian host these bytes end in 9,
        // which is the value expected below. The index is the last one that the capacity allows.
        const RxPacket packet{.raw_timestamp = 0x0900'0000'0000'0000,
                              .flow_tag = 7,
                              .info_index = 327'679,
                              .size = c.packet_size};
        filler->fill_packet_info({&packet, 1});
        filler->finish_chunk(1, 1);

        const kvx_in_packet_info& info = filler->get_packet_info()[0];
        EXPECT_EQ(std::tuple(info.payload_size, info.header_size, info.flow_tag, info.timestamp),
                  std::tuple(c.first, c.second, 7u, 9u));
    }
    // Flags 0x3F contain neither 0x40 nor 0x80, so there is no packet info to hand out.
    EXPECT_FALSE(create_packet_info_filler(0x3F, {.capacity = 4096}, convertor(0))->get_packet_info());
}

} // namespace
} // namespace kestrova
