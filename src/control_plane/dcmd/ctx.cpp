#include "control_plane/dcmd/ctx.h"

#include "control_plane/dcmd/error.h"
#include "control_plane/trace.h"

namespace dcmd {

ctx::ctx(const nibx_device_record& record) : handle_{nibx_open_device(&record)}
{
    if (nibx_is_failure(handle_))
        throw DCMD_ENOTSUP;
}

ctx::~ctx()
{
    nibx_close_device(handle_);
}

int ctx::exec_cmd(std::span<const uint8_t> in, std::span<uint8_t> out)
{
    return run_command(handle_, {in, out});
}

std::unique_ptr<obj> ctx::create_obj(const cmd_desc& desc)
{
    return make_or_null<obj>(handle_, desc);
}

std::unique_ptr<uar> ctx::create_uar(uint32_t flags)
{
    return make_or_null<uar>(handle_, flags);
}

std::unique_ptr<umem> ctx::create_umem(const umem_desc& desc)
{
    return make_or_null<umem>(handle_, desc);
}

std::unique_ptr<flow> ctx::create_flow(const flow_desc& desc)
{
    return make_or_null<flow>(handle_, desc);
}

int ctx::map_iseg()
{
    uint32_t scratch = 0;
    void* iseg = nullptr;
    if (const int ret = nibx_query_hca_iseg_mapping(handle_, &scratch, &iseg); ret != 0) {
        QLAM_ERROR("nibx_query_hca_iseg_mapping failed ret=0x%x", ret);
        return DCMD_EIO;
    }
    iseg_ = iseg;
    return DCMD_EOK;
}

} // namespace dcmd
