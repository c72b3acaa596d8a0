#include "api/device_verifier.h"

#include "api/export_frame.h"
#include "core/log.h"
#include "core/socket_address.h"
#include "device/device_collection.h"

namespace kestrova {
namespace {

bool is_valid_address(in_addr address, const char* parameter, const char* log_name)
{
    if (address.s_addr == INADDR_ANY)
        KV_LOG_AS(log_name, critical, "{} can't serve as a valid IP value for parameter {}",
                  ip_to_string(address), parameter);
    return address.s_addr != INADDR_ANY;
}

bool in_addr_verify(in_addr address)
{
    return is_valid_address(address, "&_device->ip_addr", __func__);
}

} // namespace

bool device_iface_verify(const kvn_device_iface* device_iface)
{
    if (is_missing(device_iface, "(void*)device_iface"))
        return false;
    return !verification_enabled() || in_addr_verify(device_iface->ip_addr);
}

bool ip_addr_verify(const sockaddr_in* ip_addr)
{
    if (is_missing(ip_addr, "(const void*)ip_addr"))
        return false;
    if (!verification_enabled())
        return true;
    if (ip_addr->sin_family != AF_INET) {
        KV_LOG(critical, "Param {} sin_family {} is not supported", "ip", ip_addr->sin_family);
        return false;
    }
    return is_valid_address(ip_addr->sin_addr, "ip", __func__);
}

std::shared_ptr<Device> find_collected_device(in_addr address, const char* log_name)
{
    std::shared_ptr<Device> device = find_device_by_ip(address);
    if (!device)
        KV_LOG_AS(log_name, error, "Device with ip {} wasn't found in device collection",
                  ip_to_string(address));
    return device;
}

} // namespace kestrova
