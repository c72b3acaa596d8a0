// Something that a flow rule can forward packets to.
#pragma once

#include "control_plane/obj.h"

namespace qlam {

enum class destination_type : uint32_t { flow_table = 1, tir = 2 };

class forwardable_obj : public obj {
public:
    using obj::obj;

    virtual destination_type get_dst_type() const = 0;

    /// The object as a destination of a rule in the root table.
    status get_fwd_dest(dcmd::fwd_dest& dest) const;
};

} // namespace qlam
