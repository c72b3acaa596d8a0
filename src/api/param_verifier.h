// The argument checks that several families share. They run only with verification on.
#pragma once

#include <kestrova/output.h>

namespace kestrova {

/// What a socket address must have besides the IPv4 family.
enum class AddressCheck {
    family_only,
    /// An address other than 0, and a port above the well-known ones.
    address_and_port,
};

/// KVX_OK, or KVX_ERR_PARAM_1 after a line that calls the parameter `name`.
kvx_status_t kvx_api_param_verifier(const sockaddr_in* address, AddressCheck check, const char* name);

/// Best effort, and AF41: the code points that verification lets a stream be created with.
constexpr uint8_t default_dscp = 0;
constexpr uint8_t media_dscp = 34;

enum class Qos { optional, required };

/// KVX_OK, or KVX_ERR_PARAM_1 after a line about the finding.
kvx_status_t qos_verify(const kvx_qos_attr& qos, Qos need, const char* name);

} // namespace kestrova
