#include "control_plane/cq.h"

#include "control_plane/adapter.h"
#include "control_plane/allocation.h"
#include "control_plane/trace.h"
#include "util/bits.h"

#include <bitset>

namespace qlam {
namespace {

namespace create_cq {
constexpr Field collapsed{16, 20, 20};
constexpr Field break_moderation{16, 18, 18};
constexpr Field overrun_ignore{16, 17, 17};
constexpr Field doorbell_umem{20};
constexpr Field log_size{28, 28, 24};
constexpr Field uar_index{28, 23, 0};
constexpr Field moderation_period{32, 27, 16};
constexpr Field moderation_count{32, 15, 0};
constexpr Field eqn{36, 7, 0};
constexpr Field entries_umem{88};
} // namespace create_cq

/// The last byte of an entry that the adapter has not written yet: the invalid opcode and the owner bit.
constexpr uint8_t unwritten_entry = 0xf1;

} // namespace

status adapter::create_cq(const cq_attr& attr, std::unique_ptr<cq>& out)
{
    constexpr uint32_t required = CQ_USE_CQE_NUM | CQ_USE_EQ_NUM;
    if ((attr.use_set & required) != required || attr.cqe_num == 0 || attr.cqe_num > cq::max_cqe_num)
        return status::invalid_param;

    auto queue = try_make_unique<cq>(get_ctx(), attr);
    if (!queue)
        return status::no_memory;
    if (const status ret = take_shared_uar(queue->uar_); ret != status::ok)
        return ret;
    if (const status ret = queue->prepare_entries(); ret != status::ok)
        return ret;
    if (const status ret = queue->prepare_doorbell_record(); ret != status::ok)
        return ret;
    if (const status ret = queue->create(); ret != status::ok)
        return ret;
    out = std::move(queue);
    return status::ok;
}

cq::~cq()
{
    destroy();
}

status cq::destroy()
{
    const status ret = obj::destroy();
    entries_.release();
    doorbell_record_.release();
    return ret;
}

status cq::prepare_entries()
{
    // The adapter goes round a power of two, whatever was asked for.
    if (const status ret =
            entries_.allocate_pages(std::bit_ceil(attr_.cqe_num) * cqe_size, queue_memory::usage::whole);
        ret != status::ok)
        return ret;
    QLAM_TRACE("Allocated CQ Buf %zd -> %p", entries_.size(), entries_.data());
    for (size_t end = cqe_size; end <= entries_.size(); end += cqe_size)
        entries_.data()[end - 1] = unwritten_entry;
    return entries_.register_with(get_ctx(), "create_cq Buf");
}

status cq::prepare_doorbell_record()
{
    if (const status ret = doorbell_record_.allocate_cache_lines(doorbell_record_size); ret != status::ok)
        return ret;
    QLAM_TRACE("Allocated DBRec %zd -> %p", doorbell_record_.size(), doorbell_record_.data());
    return doorbell_record_.register_with(get_ctx(), "create_cq DB");
}

status cq::create()
{
    QLAM_TRACE("use_set %s cqe num %u eq num %d flags %s", std::bitset<4>{attr_.use_set}.to_string().c_str(),
               attr_.cqe_num, attr_.eq_num, std::bitset<5>{attr_.flags}.to_string().c_str());

    Command<272> command{Opcode::create_cq};
    command.set(create_cq::collapsed, (attr_.flags & CQ_FLAG_COLLAPSED) != 0);
    command.set(create_cq::break_moderation, (attr_.flags & CQ_FLAG_BREAK_MODERATION) != 0);
    command.set(create_cq::overrun_ignore, (attr_.flags & CQ_FLAG_OVERRUN_IGNORE) != 0);
    command.set(create_cq::doorbell_umem, doorbell_record_.umem_id());
    command.set(create_cq::log_size, kestrova::ceil_log2(attr_.cqe_num));
    command.set(create_cq::uar_index, uar_.index);
    if (attr_.use_set & CQ_USE_MODERATION) {
        command.set(create_cq::moderation_period, attr_.moderation_period);
        command.set(create_cq::moderation_count, attr_.moderation_count);
    }
    command.set(create_cq::eqn, attr_.eq_num);
    command.set(create_cq::entries_umem, entries_.umem_id());

    Reply<> reply;
    const status ret = obj::create(command, reply);
    if (ret == status::ok)
        QLAM_TRACE("CQ created cqn=0x%x ret=%d", object_id(), to_int(ret));
    return ret;
}

} // namespace qlam
