#include "control_plane/forwardable_obj.h"

#include "control_plane/trace.h"

namespace qlam {

status forwardable_obj::get_fwd_dest(dcmd::fwd_dest& dest) const
{
    dest.type = static_cast<uint32_t>(get_dst_type());
    dest.handle = get_driver_handle();
    if (!dest.handle) {
        QLAM_ERROR("Forwardable Object, failed to get destination handle");
        return status::create_failed;
    }
    const status ret = get_id(dest.id);
    if (ret != status::ok)
        QLAM_ERROR("Forwardable Object, failed to get destination id");
    return ret;
}

} // namespace qlam
