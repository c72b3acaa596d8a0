// The PCI ids of the adapter family, and what each generation can do. A later generation has a higher id.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>

namespace kestrova {

constexpr uint32_t adapter_vendor_id = 0x4B56;

/// The oldest generation whose queue formats the data paths speak.
constexpr uint32_t min_data_path_device_id = 0x0A2A;
/// The oldest generation whose send queues the rate calculator can pace.
constexpr uint32_t min_supported_device_id = 0x0A2C;
/// From here on, the gap between bursts is not rounded to 64 ns.
constexpr uint32_t accurate_pacing_device_id = 0x0A2E;
/// From here on, receive queues can stamp packets with the real-time clock.
constexpr uint32_t min_real_time_timestamp_device_id = 0x0A30;

/// The adapters that carry the PTP real-time clock, in ascending order.
constexpr std::array<uint32_t, 8> ptp_rtc_device_ids{0x0A30, 0x0A31, 0x0A32, 0x0A33,
                                                     0x0A34, 0x0A35, 0x0A40, 0x0A41};

constexpr bool is_adapter_vendor(uint32_t vendor_id)
{
    return vendor_id == adapter_vendor_id;
}

constexpr bool has_real_time_clock(uint32_t device_id)
{
    return std::find(ptp_rtc_device_ids.begin(), ptp_rtc_device_ids.end(), device_id) !=
           ptp_rtc_device_ids.end();
}

/// The adapters whose receive timestamps the library can read: the first twelve models, and the later ones
/// with the real-time clock.
constexpr bool has_known_timestamps(uint32_t device_id)
{
    constexpr uint32_t first_models = 12;
    return device_id - min_data_path_device_id < first_models || has_real_time_clock(device_id);
}

/// Only adapters with the real-time clock have one.
constexpr std::optional<uint64_t> device_time_granularity_by_id(uint32_t device_id)
{
    constexpr uint64_t granularity = 0x2000;
    if (!has_real_time_clock(device_id))
        return std::nullopt;
    return granularity;
}

} // namespace kestrova
