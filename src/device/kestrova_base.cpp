/*
 * Brings up the provider and lists its adapters before device discovery starts. init runs
 * load_provider, which stores the provider pointer and the adapter entries in the object, and then
 * getAdapterInfo, so the derived class can rely on both.
 */
#include "device/kestrova_base.h"

#include "control_plane/allocation.h"
#include "core/log.h"

namespace kestrova {

kvx_status_t KestrovaBase::init()
{
    if (const kvx_status_t status = load_provider()) {
        KV_LOG(critical, "QLAM provider was NOT loaded! ret={:#x}", status);
        return KVX_ERR_DEVICE_NOT_FOUND;
    }
    KV_LOG(info, "QLAM/NibX provider was loaded");
    return getAdapterInfo();
}

kvx_status_t KestrovaBase::load_provider()
{
    if (qlam::provider::acquire(provider_) != qlam::status::ok) {
        KV_LOG(critical, "No QLAM Provider found {}!", static_cast<void*>(provider_));
        return KVX_ERR_DEVICE_NOT_FOUND;
    }

    size_t count = 0;
    // The first call has no buffer and only asks for the count, so a result other than ok is fatal
    // only with a count of 0. An ok with 0 passes this test and leaves the list empty.
    if (provider_->list_adapters(nullptr, count) != qlam::status::ok && count == 0) {
        KV_LOG(critical, "No adapter found by provider {}!", static_cast<void*>(provider_));
        return KVX_ERR_DEVICE_NOT_FOUND;
    }
    if (!qlam::try_allocating([&] { adapter_entries_.resize(count); }))
        return KVX_ERR_OUT_OF_MEMORY;
    if (provider_->list_adapters(adapter_entries_.data(), count) != qlam::status::ok) {
        KV_LOG(critical, "QLAM Provider {} could not get adapters!", static_cast<void*>(provider_));
        return KVX_ERR_DEVICE_NOT_FOUND;
    }

    for (size_t index = 0; index < adapter_entries_.size(); ++index)
        KV_LOG(debug, "qlam[{}] = {} '{}'", index, adapter_entries_[index].id, adapter_entries_[index].name);
    return KVX_OK;
}

} // namespace kestrova
