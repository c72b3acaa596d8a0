/*
 * Helps start-up and the rings with host and device queries, logging what goes wrong. Only
 * os_device_open hands a failure back as a status; the others go on without the privilege, with
 * VLAN 0 or with a line size of 64.
 */
#include "device/platform_services.h"

#include "core/log.h"
#include "core/socket_address.h"
#include "device/device_collection.h"
#include "platform/large_pages.h"

#include <new>

namespace kestrova {

void enable_lock_memory_privilege()
{
    using Outcome = platform::PrivilegeRequest::Outcome;

    const platform::PrivilegeRequest request = platform::request_lock_memory_privilege();
    if (request.outcome == Outcome::no_process_token)
        KV_LOG(debug, "cannot use huge pages, could not get process token");
    else if (request.outcome == Outcome::unknown_privilege)
        KV_LOG(debug, "cannot use huge pages, could not lookup SeLockMemoryPrivilege privilege");
    else if (request.outcome == Outcome::refused)
        KV_LOG(debug, "cannot use huge pages, failed setting privileges, error: {:#x}", request.error);
}

kvx_status_t os_device_open(Device& device, const sockaddr_in& address)
{
    const kvx_status_t status = device.init(true);
    if (status != KVX_OK)
        KV_LOG(error, "Failed to open QLAM device LUID {:#x} for addr {}", device.port().luid,
               ip_to_string(address.sin_addr));
    return status;
}

uint16_t get_vlan_by_ip(const std::string& ip)
{
    if (const auto device = find_device_by_ip(ip))
        return device->vlan_id();
    KV_LOG(warning, "Adapter for {} wasn't found", ip);
    return 0;
}

uint32_t get_cacheline_size()
{
    constexpr uint32_t usual_line_size = 64;
    try {
        // The size is read once and kept. If reading it throws, the static stays uninitialised, so
        // this call answers 64 and the next one tries again. A stored 0 also gives 64, at each
        // call.
        static const auto line_size = static_cast<uint32_t>(platform::cache_line_size());
        return line_size != 0 ? line_size : usual_line_size;
    } catch (const std::bad_alloc&) {
        KV_LOG(debug, "failed allocating memory");
        return usual_line_size;
    }
}

} // namespace kestrova
