#include "control_plane/packet_pacing.h"

#include "control_plane/command.h"
#include "control_plane/trace.h"

#include <cerrno>

namespace qlam {
namespace {

namespace pacing_record {
constexpr size_t size = 48;
constexpr Field sustained_rate{0};
constexpr Field burst_size{4};
constexpr Field packet_size{8, 15, 0};
} // namespace pacing_record

} // namespace

packet_pacing::~packet_pacing()
{
    if (handle_)
        nibx_free_pp(handle_);
}

status packet_pacing::create()
{
    Block<pacing_record::size> record;
    record.set(pacing_record::sustained_rate, attr_.sustained_rate);
    record.set(pacing_record::burst_size, attr_.burst_size);
    record.set(pacing_record::packet_size, attr_.packet_size);

    nibx_pp* handle = nibx_alloc_pp(get_ctx()->get_handle(), record.data(), record.size(), 0);
    if (nibx_is_failure(handle)) {
        QLAM_ERROR("alloc_pp failed, errno %d for rate %u burst %u packet_sz %u", errno, attr_.sustained_rate,
                   attr_.burst_size, attr_.packet_size);
        return status::create_failed;
    }
    handle_ = handle;
    QLAM_TRACE("packet pacing index: %u for rate: %d burst: %d packet_sz: %d", get_index(),
               attr_.sustained_rate, attr_.burst_size, attr_.packet_size);
    return status::ok;
}

} // namespace qlam
