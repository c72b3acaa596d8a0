// The real-time clock of one device as the library clock.
#pragma once

#include "device/ptp_clock.h"

#include <kestrova/host.h>

namespace kestrova {

class Device;

class WinClock final : public RTCClock {
public:
    /// Opens the device with this address and reads its clock. Where that fails, it logs why and is not
    /// ready.
    explicit WinClock(in_addr device_address);
    ~WinClock() override;

    kvx_status_t get_time(TimeType type, uint64_t& time) const override;

private:
    uint64_t read_device_time() const override;

    std::shared_ptr<Device> device_;
};

/// Makes the device's clock the library clock, refreshed by the current low-priority thread. After
/// KVX_ERR_PTP_NOT_READY the previous clock stays. The domain is only logged.
kvx_status_t set_ptp_clock(in_addr device_address, uint8_t domain);

} // namespace kestrova
