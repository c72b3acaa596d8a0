/*
 * Lets the real-time clock of one device serve as the library clock. The constructor finds and
 * opens the device, and the clock becomes ready only after a first successful refresh. From then
 * on get_time answers from now(), while read_device_time fetches the value from the adapter.
 * set_ptp_clock installs a clock only once it is ready.
 */
#include "device/windows/win_clock.h"

#include "control_plane/adapter.h"
#include "control_plane/allocation.h"
#include "core/log.h"
#include "core/socket_address.h"
#include "device/device_collection.h"
#include "device/device_ids.h"

namespace kestrova {

WinClock::WinClock(in_addr device_address) : device_{find_device_by_ip(device_address)}
{
    KV_LOG(debug, "");
    if (!device_) {
        KV_LOG(critical, "Failed get_win_device for addr {}", ip_to_string(device_address));
        return;
    }
    // The result is kept rather than acted on at once, so that a device without such a clock is
    // reported as that, whether or not it opened.
    const bool opened = device_->init(true) == KVX_OK;
    if (!has_real_time_clock(device_->device_id())) {
        KV_LOG(
            error,
            "The chosen device ID ({}) doesn't support PTP HW real time clock. Minimal required version: {}.",
            device_->device_id(), ptp_rtc_device_ids.front());
    } else if (!opened) {
        KV_LOG(error, "QLAM adapter is not initialized");
    } else if (refresh()) {
        set_ready();
    }
}

WinClock::~WinClock()
{
    // This has to come first: once this destructor ends, device_ and the read_device_time override
    // are gone, and a refresh could use neither.
    stop_refreshing();
    KV_LOG(debug, "");
}

kvx_status_t WinClock::get_time(TimeType type, uint64_t& time) const
{
    // Cleared up front, so that no path leaves the caller's old value in place. Only the ptp type
    // sets it to something else.
    time = 0;
    switch (type) {
    case TimeType::ptp:
        time = now();
        return KVX_OK;
    case TimeType::raw_ns:
    case TimeType::raw_cycles:
        return KVX_OK;
    }
    KV_LOG(debug, "ERROR \tWinClock::get_time(clock_type = {}). clock type is not supported.",
           static_cast<uint32_t>(type));
    return KVX_ERR_PARAM_1;
}

uint64_t WinClock::read_device_time() const
{
    uint64_t time = 0;
    // A failed read is reported as 0.
    return device_->adapter()->get_real_time(time) == qlam::status::ok ? time : 0;
}

kvx_status_t set_ptp_clock(in_addr device_address, uint8_t domain)
{
    const auto clock = qlam::try_make_shared<WinClock>(device_address);
    if (!clock || !clock->is_ready()) {
        KV_LOG(warning,
               "Failed to init PTP time handler. Check that a DPU device is being used to obtain PTP time");
        return KVX_ERR_PTP_NOT_READY;
    }

    set_library_clock(clock);
    clock->init_rtc_clock();
    high_priority_manager()->disable_sleep();
    KV_LOG(debug, "Using PTP time handler based on RTC for device IP {} with domain {}",
           ip_to_string(device_address), domain);
    return KVX_OK;
}

} // namespace kestrova
