/*
 * Brings an adapter up step by step and answers questions about what was found. init() holds the
 * mutex while it opens the adapter, makes the reserved key and loads the capabilities, and it
 * stops at the first step that fails. The getters take the same mutex, so they wait for an init()
 * under way and give zeros until the values are in. open_adapter() and init_hca_capabilities()
 * take no lock: they count on the caller's, and the mutex isn't recursive.
 */
#include "device/device.h"

#include "control_plane/adapter.h"
#include "control_plane/allocation.h"
#include "core/log.h"
#include "device/capability_checks.h"
#include "device/qlam_status.h"

namespace kestrova {

Device::Device(std::string ip) : ip_{std::move(ip)} {}

// Defined here because the unique_ptr members can delete the adapter and its capabilities only
// where those are complete types.
Device::~Device() = default;

void Device::set_adapter(std::unique_ptr<qlam::adapter> adapter)
{
    adapter_ = std::move(adapter);
}

kvx_status_t Device::init(bool open)
{
    const std::lock_guard guard{mutex_};
    if (!adapter_) {
        KV_LOG(critical, "qlam adapter wasn't found!");
        return KVX_ERR_NOT_STARTED;
    }
    // With `open` false the adapter is left as it is and the later steps still run. The test
    // relies on KVX_OK being zero: any other status counts as true and is returned.
    if (const kvx_status_t status = open ? open_adapter() : KVX_OK)
        return status;

    if (const kvx_status_t status = create_reserved_mkey()) {
        KV_LOG(warning, "Can't create reserved MKey! {}", status);
        return status;
    }
    KV_LOG(debug, "Reserved MKey created lkey={:#x} addr={}", reserved_key_.lkey,
           static_cast<void*>(reserved_buffer_.data()));

    if (const kvx_status_t status = init_hca_capabilities()) {
        KV_LOG(warning, "Failed to initialize device capabilities with status {}", status);
        return status;
    }
    KV_LOG(debug, "Adapter frequency (khz) {}", hca_caps_->device_frequency_khz);
    // query_supported_capabilities() may have loaded the capabilities earlier, but it leaves this
    // flag alone.
    if (hca_caps_->ibq) {
        dpp_supported_ = true;
        KV_LOG(debug, "DPP supported is enabled");
    }
    return KVX_OK;
}

kvx_status_t Device::open_adapter()
{
    constexpr uint32_t cpu_vector = 0;

    if (const qlam::status status = adapter_->open(); status != qlam::status::ok) {
        KV_LOG_AS("init", error, "qlam adapter wasn't opened {}", status);
        return qlam_status_to_kvx_status(status);
    }
    if (const qlam::status status = adapter_->query_eqn(eqn_, cpu_vector); status != qlam::status::ok) {
        KV_LOG_AS("init", error, "query_eqn {}", status);
        return qlam_status_to_kvx_status(status);
    }
    KV_LOG_AS("init", debug, "cpu_vec {:#x} eqn {}", cpu_vector, eqn_);
    return KVX_OK;
}

kvx_status_t Device::init_hca_capabilities()
{
    // The first successful query is kept for the device's lifetime. A failed one leaves hca_caps_
    // null, so the next call tries again.
    if (hca_caps_)
        return KVX_OK;
    auto caps = qlam::try_make_unique<qlam::adapter_hca_capabilities>();
    if (!caps)
        return KVX_ERR_OUT_OF_MEMORY;
    // query_supported_capabilities() gets here without init()'s check for an adapter, so a missing
    // one is reported as a failed query instead of being dereferenced.
    const qlam::status status = adapter_ ? adapter_->get_hca_caps(*caps) : qlam::status::query_failed;
    if (status != qlam::status::ok) {
        KV_LOG(error, "Failed to get HCA capabilities, status: {}", status);
        return qlam_status_to_kvx_status(status);
    }
    hca_caps_ = std::move(caps);
    return KVX_OK;
}

kvx_status_t Device::query_supported_capabilities(kvx_device_caps& caps, uint64_t requested)
{
    const std::lock_guard guard{mutex_};
    if (const kvx_status_t status = init_hca_capabilities()) {
        KV_LOG(warning, "Failed to initialize device capabilities with status {}", status);
        return status;
    }
    // Bits that the caller has already set in the mask stay set.
    caps.mask |= supported_capabilities(*hca_caps_, requested);
    return KVX_OK;
}

kvx_status_t Device::adopt_protection_domain(void* protection_domain)
{
    const std::lock_guard guard{mutex_};
    return qlam_status_to_kvx_status(adapter_->setup_ibv_pd(static_cast<ibv_pd*>(protection_domain)));
}

bool Device::is_open() const
{
    const std::lock_guard guard{mutex_};
    return adapter_ && adapter_->is_opened();
}

bool Device::has_protection_domain() const
{
    const std::lock_guard guard{mutex_};
    return adapter_ && adapter_->get_pd() != 0;
}

uint32_t Device::event_queue_number() const
{
    const std::lock_guard guard{mutex_};
    return eqn_;
}

bool Device::is_dpp_supported() const
{
    const std::lock_guard guard{mutex_};
    return dpp_supported_;
}

uint16_t Device::ibq_max_scatter_offset() const
{
    const std::lock_guard guard{mutex_};
    return hca_caps_ ? hca_caps_->ibq_max_scatter_offset : 0;
}

uint32_t Device::device_frequency_khz() const
{
    const std::lock_guard guard{mutex_};
    return hca_caps_ ? hca_caps_->device_frequency_khz : 0;
}

ReservedKey Device::reserved_key() const
{
    const std::lock_guard guard{mutex_};
    return reserved_key_;
}

std::shared_ptr<Device::CqEntry> Device::get_cq_by_cqn(uint32_t cqn) const
{
    // The search doesn't take mutex_, which isn't there for the maps. The shared pointer keeps the
    // entry alive for the caller even if the queue leaves the map meanwhile.
    std::shared_ptr<CqEntry> entry = cqs_.find(cqn);
    if (!entry)
        KV_LOG(error, "failed finding Cq num {}, cannot set moderation", cqn);
    return entry;
}

} // namespace kestrova
