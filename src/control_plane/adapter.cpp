// The adapter itself. Each of its factories stands with the kind of object that it makes.
#include "control_plane/adapter.h"

#include "control_plane/allocation.h"
#include "control_plane/trace.h"

#include <atomic>

namespace qlam {
namespace {

namespace query_hca_cap {
// The two halves of the op_mod.
constexpr Field type{4, 15, 1};
constexpr Field current_not_maximum{4, 0, 0};
} // namespace query_hca_cap

/// The real-time clock word of the initialisation segment.
namespace real_time {
constexpr size_t offset = 0x1040;
constexpr Field seconds{0};
constexpr Field nanoseconds{4, 29, 0};
} // namespace real_time

constexpr uint64_t nanoseconds_per_second = 1'000'000'000;
constexpr size_t doorbell_register_offset = 0x800;

} // namespace

adapter::adapter(dcmd::device* device, std::unique_ptr<dcmd::ctx> ctx)
    : device_{device}, ctx_{std::move(ctx)}, action_factory_{ctx_.get()}
{
    caps_ = read_capabilities(query_hca_caps());
}

caps_map adapter::query_hca_caps()
{
    caps_map replies;
    for (const capability_type type : capability_types) {
        Command<> command{Opcode::query_hca_cap};
        command.set(query_hca_cap::type, type);
        command.set(query_hca_cap::current_not_maximum, true);
        if (const int ret = ctx_->exec_cmd(command, replies[type]); ret != 0)
            QLAM_TRACE("Cap type: %d query failed %d", static_cast<int>(type), ret);
    }
    return replies;
}

status adapter::get_hca_caps(adapter_hca_capabilities& caps) const
{
    caps = caps_;
    return status::ok;
}

status adapter::open()
{
    if (opened_)
        return status::ok;
    if (const status ret = pd_ ? status::ok : setup_ibv_pd(nullptr); ret != status::ok)
        return ret;
    if (const status ret = td_ ? status::ok : create_td(); ret != status::ok)
        return ret;
    // Made now, while only one thread uses the adapter.
    uars();
    if (const int ret = ctx_->map_iseg(); ret != 0) {
        QLAM_ERROR("hca_iseg_mapping failed ret=0x%x", ret);
        return status::no_context;
    }
    opened_ = true;
    return status::ok;
}

status adapter::setup_ibv_pd(ibv_pd* verbs_pd)
{
    if (pd_) {
        if (verbs_pd != get_ibv_pd()) {
            QLAM_ERROR("failed to create ibv_pd, it's already set to %p", get_ibv_pd());
            return status::create_failed;
        }
        QLAM_TRACE("ibv_pd %p was already created", verbs_pd);
        return status::ok;
    }

    auto domain = try_make_unique<pd_ibv>(get_ctx(), verbs_pd);
    if (!domain)
        return status::no_memory;
    if (const status ret = domain->create(); ret != status::ok)
        return ret;
    if (domain->get_number() == 0)
        return status::invalid_param;
    pd_ = std::move(domain);
    return status::ok;
}

status adapter::create_td()
{
    auto domain = try_make_unique<td>(get_ctx());
    if (!domain)
        return status::no_memory;
    if (const status ret = domain->create(); ret != status::ok)
        return ret;
    td_ = std::move(domain);
    return status::ok;
}

status adapter::query_eqn(uint32_t& eqn, uint32_t cpu_vector)
{
    uint32_t number = 0;
    const int ret = nibx_query_eqn(ctx_->get_handle(), cpu_vector, &number);
    QLAM_TRACE("query_eqn: cpuNum: %x eqn: %x ret: %d", cpu_vector, number, ret);
    if (ret != 0)
        return status::query_failed;
    eqn = number;
    QLAM_TRACE("query_eqn: %d for cpu_vector 0x%x", number, cpu_vector);
    return status::ok;
}

status adapter::get_real_time(uint64_t& time) const
{
    QLAM_TRACE("Adapter frequency (khz) %d", caps_.device_frequency_khz);
    auto* iseg = static_cast<uint8_t*>(ctx_->get_iseg());
    if (!iseg) {
        QLAM_ERROR("m_pv_iseg is not initialized");
        return status::no_context;
    }

    // One load, or the seconds could turn over between the two halves.
    const std::atomic_ref word{*reinterpret_cast<uint64_t*>(iseg + real_time::offset)};
    const auto clock = std::bit_cast<std::array<uint8_t, sizeof(uint64_t)>>(word.load());
    time = get_field(clock, real_time::seconds) * nanoseconds_per_second +
           get_field(clock, real_time::nanoseconds);
    return status::ok;
}

uar_collection& adapter::uars()
{
    return uars_ ? *uars_ : uars_.emplace(get_ctx());
}

status adapter::take_shared_uar(uar_info& info)
{
    const dcmd::uar* shared = uars().get_uar();
    if (!shared)
        return status::uar_failed;
    if (!shared->get_page() || shared->get_index() == 0)
        return status::invalid_param;
    info = {.page = shared->get_page(),
            .doorbell_register = static_cast<uint8_t*>(shared->get_page()) + doorbell_register_offset,
            .index = shared->get_index()};
    return status::ok;
}

} // namespace qlam
