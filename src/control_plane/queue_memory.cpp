#include "control_plane/queue_memory.h"

#include "control_plane/adapter.h"
#include "control_plane/allocation.h"
#include "control_plane/trace.h"
#include "util/bits.h"

namespace qlam {

size_t get_cacheline_size()
{
    constexpr size_t usual_size = 64;
    size_t size = 0;
    if (!try_allocating([&] { size = kestrova::platform::cache_line_size(); }))
        QLAM_ERROR("failed allocating memory");
    return size != 0 ? size : usual_size;
}

status adapter::register_umem(dcmd::ctx* ctx, void* address, size_t size, std::unique_ptr<dcmd::umem>& out,
                              uint32_t& umem_id)
{
    if (!ctx)
        return status::no_context;
    if (!address)
        return status::no_memory;
    if (size == 0)
        return status::out_of_range;

    auto registration = ctx->create_umem({address, size, NIBX_ACCESS_LOCAL_WRITE});
    if (!registration)
        return status::umem_failed;
    umem_id = registration->get_id();
    out = std::move(registration);
    return status::ok;
}

status queue_memory::allocate_pages(size_t size, usage use)
{
    if (size == 0 || size > UINT32_MAX)
        return status::out_of_range;
    pages_ = use == usage::partial ? kestrova::platform::allocate_pages(size)
                                   : kestrova::platform::allocate_dense_pages(size);
    if (!pages_)
        return status::no_memory;
    data_ = pages_.get();
    size_ = size;
    return status::ok;
}

status queue_memory::allocate_cache_lines(size_t size)
{
    const size_t line = get_cacheline_size();
    if (!try_allocating([&] { heap_.assign(kestrova::align_up(size, line) + line, 0); }))
        return status::no_memory;
    const auto start = reinterpret_cast<uintptr_t>(heap_.data());
    data_ = heap_.data() + (kestrova::align_up(start, line) - start);
    size_ = size;
    return status::ok;
}

status queue_memory::register_with(dcmd::ctx* ctx, const char* name)
{
    const status ret = adapter::register_umem(ctx, data_, size_, registration_, umem_id_);
    if (ret == status::ok)
        QLAM_TRACE("%s: 0x%p sz: 0x%zx umem_id: %x", name, data_, size_, umem_id_);
    return ret;
}

void queue_memory::release()
{
    registration_.reset();
    *this = {};
}

} // namespace qlam
