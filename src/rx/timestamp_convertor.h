// From the timestamp in a completion entry to the format that the application chose.
#pragma once

#include <kestrova/input_chunk.h>

#include <cstdint>
#include <memory>
#include <span>

namespace kestrova {

/// How one family of adapters stores a timestamp.
class DevToHostTimeStrategy {
public:
    virtual ~DevToHostTimeStrategy() = default;
    virtual uint64_t convert(uint64_t raw) const = 0;
};

/// Big-endian, and the top bit is not part of the time.
class DevToHostTimeMerot final : public DevToHostTimeStrategy {
public:
    uint64_t convert(uint64_t raw) const override;
};

class TSConvertInterface {
public:
    virtual ~TSConvertInterface() = default;

    virtual uint64_t convert(uint64_t raw) const = 0;

    /// Converts the raw timestamps of these entries in place, for the price of one call.
    virtual void convert(std::span<kvx_in_packet_info> entries) const = 0;
};

/// Empty for an adapter whose timestamps the library does not know.
std::shared_ptr<const DevToHostTimeStrategy> create_time_strategy(uint32_t device_id);

/// Empty for an unknown format.
std::unique_ptr<TSConvertInterface>
create_ts_convertor(uint32_t timestamp_format, uint32_t frequency_khz,
                    std::shared_ptr<const DevToHostTimeStrategy> strategy);

} // namespace kestrova
