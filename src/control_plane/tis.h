// The transport interface (TIS) through which a send queue sends.
#pragma once

#include "control_plane/obj.h"

namespace qlam {

/// Which fields of a `tis_attr` count.
enum tis_attr_flags : uint32_t {
    TIS_ATTR_TRANSPORT_DOMAIN = 0x2,
    TIS_ATTR_TLS = 0x4,
    TIS_ATTR_PD = 0x8,
    TIS_ATTR_SECOND_ENABLE = 0x10,
};

struct tis_attr {
    uint32_t flags = 0; ///< `tis_attr_flags`
    bool tls_en = false;
    bool second_en = false;
    uint32_t transport_domain = 0; ///< 24 bits.
    uint32_t pd = 0;               ///< 24 bits.
};

class tis final : public obj {
public:
    using obj::obj;

    /// Creates the TIS, once, and reads its attributes back. If only the reading fails, the TIS exists.
    status create(const tis_attr& attr);

    status query(tis_attr& attr);

    /// 0 until it is created.
    uint32_t get_tisn() const { return object_id(); }

private:
    status read_back();

    tis_attr attr_;
};

} // namespace qlam
