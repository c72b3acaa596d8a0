/*
 * Discovery turns each address of the host's adapters into a device in the shared collection. The
 * constructor fixes which inventory is asked. getAdapterInfo walks the adapters and their
 * addresses, and for each new address make_device builds a port description and lets open_adapter
 * attach the provider's adapter to the device. An address that cannot be described in full is
 * logged and left out, and the walk goes on. Only an unreadable adapter list makes discovery fail
 * as a whole.
 */
#include "device/windows/kestrova_win.h"

#include "core/format_text.h"
#include "core/log.h"
#include "core/socket_address.h"
#include "device/device_collection.h"
#include "device/windows/adapter_queries.h"
#include "device/windows/win_device.h"

namespace kestrova {
namespace {

/// All the steps of discovery log under this name.
constexpr const char* discovery = "getAdapterInfo";

// constinit gives the pointer its null before any constructor of a static object runs, so an
// inventory set that early is not overwritten later.
constinit const platform::NetworkInventory* chosen_network = nullptr;

std::optional<PhysicalAdapter> physical_adapter_behind(const platform::NetworkInventory& network,
                                                       const platform::NetworkAdapter& adapter)
{
    std::optional<PhysicalAdapter> physical = GetPhysicalAdapterByMAC(network, adapter.physical_address);
    if (physical)
        KV_LOG_AS(discovery, debug, "Interface is virtual! phGUID={} ret={}", physical->name, 0);
    else
        KV_LOG_AS(discovery, debug, "Physical adapter GUID wasn't found, bypassing");
    return physical;
}

void log_port(const std::string& ip, const PortDescription& port, const platform::NetworkAdapter& adapter)
{
    constexpr uint64_t giga = 1'000'000'000;
    KV_LOG_AS(discovery, debug, "  IP: {} VLAN_ID: {} Serial number: {}", ip, port.vlan_id,
              port.serial_number.empty() ? "N/A" : port.serial_number);
    KV_LOG_AS(discovery, debug, "  MTU: {} TXlinkSpeed: {} Gbps RXLinkSpeed:{} Gbps", adapter.mtu,
              adapter.transmit_link_speed / giga, adapter.receive_link_speed / giga);
}

} // namespace

void set_network_inventory(const platform::NetworkInventory* network)
{
    chosen_network = network;
}

// The reference is bound once. A later set_network_inventory does not reach this object or the
// devices it makes, which are handed the same reference.
kestrova_win::kestrova_win() : network_{chosen_network ? *chosen_network : platform::host_network()} {}

kvx_status_t kestrova_win::getAdapterInfo()
{
    const auto adapters = get_adapters_addresses(network_);
    if (!adapters)
        return KVX_ERR_DEVICE_NOT_FOUND;

    const std::shared_ptr<DeviceCollection> collection = device_collection();
    size_t added = 0;
    for (const platform::NetworkAdapter& adapter : *adapters) {
        // An adapter that is down is only reported; its addresses are still tried below.
        if (!adapter.is_up)
            KV_LOG(warning, "Adapter {} luidIdx {:#x} is not Up", adapter.friendly_name,
                   platform::luid_index(adapter.luid));
        if (adapter.addresses.empty())
            KV_LOG(debug, "Adapter {} has no UC address, bypassing", adapter.friendly_name);

        for (const in_addr& address : adapter.addresses) {
            const std::string ip = ip_to_string(address);
            // Running discovery again keeps the devices already collected. Within one run, the
            // first adapter that yields a device for an address wins.
            if (collection->get_device(ip)) {
                KV_LOG(debug, "IP addr: {} was already collected, bypassing", ip);
            } else if (const auto device = make_device(adapter, ip)) {
                if (collection->add_device(device))
                    KV_LOG(info, "Device with IP addr: {} was added to Device Collection [{}]", ip, ++added);
                else
                    KV_LOG(error, "Failed to add device with IP addr: {} to Device Collection", ip);
            }
        }
    }
    // Also the result when no address produced a device.
    return KVX_OK;
}

std::shared_ptr<Device> kestrova_win::make_device(const platform::NetworkAdapter& adapter,
                                                  const std::string& ip) const
{
    // The device exists before the checks so that open_adapter can hand it the adapter. Each early
    // return drops the device and, with it, whatever it had opened.
    auto device = std::make_shared<winDevice>(ip, network_);

    // The loopback interface is in no network configuration and has no serial number to ask for.
    const VlanInfo vlan = adapter.is_loopback ? VlanInfo{.is_physical = true}
                                              : GetVlanId(network_, platform::luid_index(adapter.luid));
    PortDescription port{.luid = adapter.luid,
                         .is_loopback = adapter.is_loopback,
                         .friendly_name = adapter.friendly_name,
                         .mac = platform::to_mac(adapter.physical_address),
                         .vlan_id = vlan.vlan_id};
    KV_LOG_AS(discovery, debug, "Adapter {} vlanId {} len {} MAC {}", port.friendly_name, port.vlan_id,
              adapter.physical_address.size(), mac_to_string(port.mac));
    // The mask keeps the id and drops the other bits of the tag: 0x2005 has the id 5, while 0x2000
    // is not zero but has the id 0. The latter is warned about and does not stop the device from
    // being made.
    if (port.vlan_id != 0 && (port.vlan_id & vlan_id_mask) == 0)
        KV_LOG_AS(discovery, warning, "VlanId {} has no 12-bit id, {} is served untagged", port.vlan_id, ip);

    // A physical adapter or the loopback stands for itself. For a virtual one, the LUID and name
    // found here serve to open the adapter and to ask for the serial number, while port.luid stays
    // that of the virtual adapter, which winDevice later uses for routes and neighbours.
    const auto physical = vlan.is_physical ? PhysicalAdapter{adapter.luid, adapter.name}
                                           : physical_adapter_behind(network_, adapter);
    if (!physical || !open_adapter(*device, physical->luid, port))
        return nullptr;

    if (const uint32_t error =
            adapter.is_loopback ? 0 : AdapterQueryOid(network_, physical->name, port.serial_number)) {
        KV_LOG_AS(discovery, error, "Can't determine adapter serial number, err={}", error);
        return nullptr;
    }
    // Logged first, because the next line moves the port away.
    log_port(ip, port, adapter);
    device->set_port(std::move(port));
    return device;
}

bool kestrova_win::open_adapter(Device& device, uint64_t physical_luid, PortDescription& port) const
{
    // Entry ids are compared as text, in lower-case hexadecimal without a prefix or leading zeros:
    // a LUID of 0x1A00 must appear as "1a00".
    const std::string id = format_text("{:x}", physical_luid);
    for (const qlam::adapter_entry& entry : adapter_entries()) {
        if (entry.id != id)
            continue;
        // Filled in before the attempt to open, so that the log line below shows the ids even when
        // opening fails.
        port.vendor_id = entry.vendor_id;
        port.device_id = entry.device_id;
        std::unique_ptr<qlam::adapter> adapter;
        const qlam::status status = provider().open_adapter_by_id(id, adapter);
        if (status == qlam::status::ok)
            device.set_adapter(std::move(adapter));
        KV_LOG_AS(discovery, debug, "  LUID {} {:#x}/{:#x} qlam_adapter {} opened {} ret {}", id,
                  port.vendor_id, port.device_id, static_cast<void*>(device.adapter()),
                  device.adapter() != nullptr, status);
    }
    if (!device.adapter())
        KV_LOG_AS(discovery, debug, "QLAM device with LUID {} not found!", id);
    // The adapter held by the device decides the result, so an id that is not listed and an entry
    // that does not open both give false.
    return device.adapter() != nullptr;
}

} // namespace kestrova
