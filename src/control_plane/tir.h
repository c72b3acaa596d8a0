// The transport interface (TIR) through which steered packets reach a receive queue.
#pragma once

#include "control_plane/forwardable_obj.h"

namespace qlam {

/// Which fields of a `tir_attr` count.
enum tir_attr_flags : uint32_t {
    TIR_ATTR_LRO = 0x2,
    TIR_ATTR_INLINE_RQN = 0x4,
    TIR_ATTR_TRANSPORT_DOMAIN = 0x8,
    TIR_ATTR_TLS = 0x10,
    TIR_ATTR_ZERO_COPY = 0x20, ///< With the tag buffer table.
    TIR_ATTR_CRC = 0x40,
};

struct tir_lro_attr {
    uint16_t timeout_period_usecs = 0;
    uint8_t enable_mask = 0; ///< 4 bits.
    uint8_t max_msg_sz = 0;
};

struct tir_attr {
    uint32_t flags = 0; ///< `tir_attr_flags`
    tir_lro_attr lro{};
    uint32_t inline_rqn = 0;       ///< 24 bits.
    uint32_t transport_domain = 0; ///< 24 bits.
    bool tls_en = false;
    bool zerocopy_en = false;
    bool crc_en = false;
    uint32_t tag_buffer_table_id = 0;
};

class tir final : public forwardable_obj {
public:
    using forwardable_obj::forwardable_obj;

    /// Creates the TIR, once, and reads its attributes back. If only the reading fails, the TIR exists.
    status create(const tir_attr& attr);

    status query(tir_attr& attr);

    destination_type get_dst_type() const override { return destination_type::tir; }

    /// 0 until it is created.
    uint32_t get_tirn() const { return object_id(); }

private:
    status read_back();

    tir_attr attr_;
};

} // namespace qlam
