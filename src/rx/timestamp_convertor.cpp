#include "rx/timestamp_convertor.h"

#include "device/device_ids.h"
#include "util/byte_order.h"

#include <kestrova/kestrova.h>

namespace kestrova {
namespace {

class RawTsConvertor final : public TSConvertInterface {
public:
    using TSConvertInterface::TSConvertInterface;

    uint64_t convert(uint64_t raw) const override { return device_time(raw); }
};

class RawNanoTsConvertor final : public TSConvertInterface {
public:
    RawNanoTsConvertor(std::shared_ptr<const DevToHostTimeStrategy> strategy, uint32_t frequency_khz)
        : TSConvertInterface{std::move(strategy)}, ns_per_tick_{ns_per_ms / frequency_khz}
    {}

    uint64_t convert(uint64_t raw) const override
    {
        return static_cast<uint64_t>(static_cast<double>(device_time(raw)) * ns_per_tick_);
    }

private:
    static constexpr double ns_per_ms = 1e6;

    double ns_per_tick_;
};

/// The real-time clock has seconds in the high 32 bits and nanoseconds in the low 30.
class RTCTsConvertor final : public TSConvertInterface {
public:
    using TSConvertInterface::TSConvertInterface;

    uint64_t convert(uint64_t raw) const override
    {
        const uint64_t time = device_time(raw);
        return (time >> 32) * ns_per_second + (time & nanoseconds_mask);
    }

private:
    static constexpr uint64_t ns_per_second = 1'000'000'000;
    static constexpr uint64_t nanoseconds_mask = 0x3FFF'FFFF;
};

} // namespace

uint64_t DevToHostTimeMerot::convert(uint64_t raw) const
{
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
        return std::make_unique<RawNanoTsConvertor>(std::move(strategy), frequency_khz);
    case KVX_TS_RTC_NANOSECONDS:
        return std::make_unique<RTCTsConvertor>(std::move(strategy));
    default:
        return nullptr;
    }
}

} // namespace kestrova
