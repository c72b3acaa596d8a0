/*
 * Turns the raw timestamp of a completion into the application's format in two stages: a device
 * strategy recovers the adapter's time, then a Format functor passes it on, scales it or unpacks
 * it. create_time_strategy() comes first and its result goes to create_ts_convertor(). A null
 * strategy has to be caught in between, because convert() dereferences it.
 */
#include "rx/timestamp_convertor.h"

#include "device/device_ids.h"
#include "util/byte_order.h"

#include <kestrova/kestrova.h>

namespace kestrova {
namespace {

constexpr double ns_per_ms = 1e6;
constexpr uint64_t ns_per_second = 1'000'000'000;

using Strategy = std::shared_ptr<const DevToHostTimeStrategy>;

/// `Format` turns the device's time into the application's.
template <typename Format>
class TsConvertor final : public TSConvertInterface {
public:
    explicit TsConvertor(Strategy strategy, Format format = {})
        : strategy_{std::move(strategy)}, format_{format}
    {}

    uint64_t convert(uint64_t raw) const override { return format_(strategy_->convert(raw)); }

    void convert(std::span<kvx_in_packet_info> entries) const override
    {
        for (kvx_in_packet_info& entry : entries)
            entry.timestamp = convert(entry.timestamp);
    }

private:
    Strategy strategy_;
    Format format_;
};

struct Ticks {
    uint64_t operator()(uint64_t ticks) const { return ticks; }
};

struct TicksInNanoseconds {
    double ns_per_tick;

    uint64_t operator()(uint64_t ticks) const
    {
        // At 156250 kHz a tick lasts 1e6 / 156250 = 6.4 ns, so 3 ticks make 19.2, which is cut to
        // 19.
        return static_cast<uint64_t>(static_cast<double>(ticks) * ns_per_tick);
    }
};

/// The real-time clock has seconds in the high 32 bits and nanoseconds in the low 30.
struct RealTimeInNanoseconds {
    // A high half of 2 and a low half of 5 give 2,000,000,005. Bits 30 and 31 are masked off.
    uint64_t operator()(uint64_t time) const { return (time >> 32) * ns_per_second + (time & 0x3FFF'FFFF); }
};

using RawTsConvertor = TsConvertor<Ticks>;
using RawNanoTsConvertor = TsConvertor<TicksInNanoseconds>;
using RTCTsConvertor = TsConvertor<RealTimeInNanoseconds>;

} // namespace

uint64_t DevToHostTimeMerot::convert(uint64_t raw) const
{
    // The bytes are put in host order first; only then is the top bit the one that the mask
    // clears.
    return from_big_endian(raw) & (UINT64_MAX >> 1);
}

std::shared_ptr<const DevToHostTimeStrategy> create_time_strategy(uint32_t device_id)
{
    if (!has_known_timestamps(device_id))
        return nullptr;
    return std::make_shared<DevToHostTimeMerot>();
}

std::unique_ptr<TSConvertInterface> create_ts_convertor(uint32_t timestamp_format, uint32_t frequency_khz,
                                                        std::shared_ptr<const DevToHostTimeStrategy> strategy)
{
    switch (timestamp_format) {
    case KVX_TS_RAW_TICKS:
        return std::make_unique<RawTsConvertor>(std::move(strategy));
    case KVX_TS_RAW_NANOSECONDS:
        // frequency_khz must not be 0 here, since the length of a tick comes from dividing by it.
        // The other formats ignore it.
        return std::make_unique<RawNanoTsConvertor>(std::move(strategy),
                                                    TicksInNanoseconds{ns_per_ms / frequency_khz});
    case KVX_TS_RTC_NANOSECONDS:
        return std::make_unique<RTCTsConvertor>(std::move(strategy));
    default:
        return nullptr;
    }
}

} // namespace kestrova
