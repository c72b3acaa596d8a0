// A rate limit on the adapter, which a send queue refers to by its index.
#pragma once

#include "control_plane/obj.h"

namespace qlam {

enum class qos_type : uint32_t { none = 0, packet_pacing = 1 };

struct pacing_attr {
    qos_type type = qos_type::packet_pacing;
    uint32_t sustained_rate = 0; ///< Kilobits per second; 0 means no limit.
    uint32_t burst_size = 0;     ///< Bytes.
    uint32_t packet_size = 0;    ///< Of a typical packet; 16 bits.
};

class packet_pacing final : public obj {
public:
    packet_pacing(dcmd::ctx* ctx, const pacing_attr& attr) : obj{ctx}, attr_{attr} {}
    ~packet_pacing() override;

    status create();

    /// 0 until it is created.
    uint32_t get_index() const { return handle_ ? handle_->index : 0; }

private:
    pacing_attr attr_;
    nibx_pp* handle_ = nullptr;
};

} // namespace qlam
