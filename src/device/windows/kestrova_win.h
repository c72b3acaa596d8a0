// Discovery: it matches the host's adapters and addresses with the adapters that the provider can open, and
// makes a winDevice for each address that it can describe in full.
#pragma once

#include "device/kestrova_base.h"
#include "platform/network.h"

#include <memory>

namespace kestrova {

class Device;
struct PortDescription;

/// Makes the start-ups that follow look at this inventory, which must outlive their clean-ups. Null stands
/// for the host's own.
void set_network_inventory(const platform::NetworkInventory* network);

class kestrova_win final : public KestrovaBase {
public:
    kestrova_win();

private:
    kvx_status_t getAdapterInfo() override;

    /// Null for an address that is left out.
    std::shared_ptr<Device> make_device(const platform::NetworkAdapter& adapter, const std::string& ip) const;
    bool open_adapter(Device& device, uint64_t physical_luid, PortDescription& port) const;

    const platform::NetworkInventory& network_;
};

} // namespace kestrova
