#include "api/param_verifier.h"

#include "api/export_frame.h"
#include "core/format_text.h"
#include "core/log.h"
#include "core/socket_address.h"

namespace kestrova {

kvx_status_t kvx_api_param_verifier(const sockaddr_in* address, AddressCheck check, const char* name)
{
    constexpr uint16_t first_registered_port = 1024;

    if (!address) {
        KV_LOG(critical, "Param {} can't be NULL.", name);
        return KVX_ERR_PARAM_1;
    }
    const bool complete = check == AddressCheck::address_and_port;
    const uint16_t port = ntohs(address->sin_port);
    if (complete && address->sin_addr.s_addr == 0)
        KV_LOG(critical, "Param {} sin_addr IP can't be {}", name, ip_to_string(address->sin_addr));
    else if (address->sin_family != AF_INET)
        KV_LOG(critical, "Param {} sin_family {} is not supported", name, address->sin_family);
    else if (complete && port == 0)
        KV_LOG(critical, "Param {} port can't be {}", name, port);
    else if (complete && port < first_registered_port)
        KV_LOG(critical, "Param {} sin_port {} is not supported", name, port);
    else
        return KVX_OK;
    return KVX_ERR_PARAM_1;
}

kvx_status_t qos_verify(const kvx_qos_attr& qos, Qos need, const char* name)
{
    if (need == Qos::required && qos.dscp == 0 && qos.pcp == 0)
        KV_LOG(critical, "When QoS is required, at least one of QoS options has to be defined!");
    else if (qos.dscp > KVX_MAX_DSCP)
        KV_LOG(error, "DSCP value {:#02x} is out of range.", qos.dscp);
    else if (qos.pcp > KVX_MAX_PCP)
        KV_LOG(error, "PCP value {:#02x} is out of range.", qos.pcp);
    else if (qos.dscp != default_dscp && qos.dscp != media_dscp)
        report_parameter(format_text("{} dscp is invalid, value 0x{:x} Allowed values are [{} or {}]", name,
                                     qos.dscp, default_dscp, media_dscp));
    else
        return KVX_OK;
    return KVX_ERR_PARAM_1;
}

} // namespace kestrova
