// The platform object: it loads the device provider, and finds the devices at start-up.
#pragma once

#include "control_plane/provider.h"

#include <kestrova/status.h>

#include <vector>

namespace kestrova {

class KestrovaBase {
public:
    KestrovaBase() = default;
    KestrovaBase(const KestrovaBase&) = delete;
    KestrovaBase& operator=(const KestrovaBase&) = delete;
    virtual ~KestrovaBase() = default;

    /// Loads the provider and fills the process-wide DeviceCollection. It succeeds with no device, too.
    kvx_status_t init();

protected:
    const qlam::provider& provider() const { return *provider_; }
    const std::vector<qlam::adapter_entry>& adapter_entries() const { return adapter_entries_; }

private:
    kvx_status_t load_provider();

    /// Discovery proper. It fails only when the host's list of adapters cannot be read.
    virtual kvx_status_t getAdapterInfo() = 0;

    qlam::provider* provider_ = nullptr;
    std::vector<qlam::adapter_entry> adapter_entries_;
};

} // namespace kestrova
