// The application's choice of the library clock. The exports make sure that no stream exists.
#pragma once

#include <kestrova/clock.h>

namespace kestrova {

kvx_status_t set_clock_configurations(const kvx_clock_config* clock);

/// The handler must not be null.
void set_external_clock(const kvn_user_clock_params& clock);

/// Starts the low-priority thread anew, and installs the device's clock.
kvx_status_t set_ptp_clock_configuration(const kvn_ptp_clock_params& clock);

} // namespace kestrova
