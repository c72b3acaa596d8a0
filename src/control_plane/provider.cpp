#include "control_plane/provider.h"

#include "control_plane/allocation.h"
#include "control_plane/pattern_mkey.h"
#include "control_plane/trace.h"
#include "util/process_wide.h"

#include <cstdio>

namespace qlam {
namespace {

struct version_number {
    explicit version_number(const char* text)
    {
        std::sscanf(text ? text : "", "%d.%d.%d", &major, &minor, &patch);
    }

    int major = 0;
    int minor = 0;
    int patch = 0;
};

status check_version(const char* requested_text)
{
    const version_number own{library_version};
    const version_number requested{requested_text};
    if (requested.major != own.major || requested.minor > own.minor) {
        QLAM_WARN("QLAM library version (%d.%d.%d) is incompatible with requested (%d.%d.%d)", own.major,
                  own.minor, own.patch, requested.major, requested.minor, requested.patch);
        return status::not_supported;
    }
    QLAM_TRACE("QLAM library version: %d.%d.%d", own.major, own.minor, own.patch);
    return status::ok;
}

} // namespace

status provider::acquire(provider*& out, const char* version)
{
    if (const status ret = check_version(version); ret != status::ok)
        return ret;

    provider& self = kestrova::process_wide<provider>();
    if (!self.source_)
        self.source_.emplace();
    self.devices_ = self.source_->get_device_list();
    if (!self.devices_)
        return status::no_device;

    out = &self;
    g_mkey_cnt = 0;
    QLAM_TRACE("g_mkey_cnt initialized");
    return status::ok;
}

void provider::forget_devices()
{
    provider& self = kestrova::process_wide<provider>();
    self.devices_ = nullptr;
    self.source_.reset();
}

status provider::list_adapters(adapter_entry* entries, size_t& count) const
{
    if (!entries || count == 0 || count < devices().size()) {
        count = devices().size();
        return status::out_of_range;
    }
    for (const auto& device : devices()) {
        adapter_entry& entry = *entries++;
        entry = {device->get_name(), device->get_id(), device->get_vendor_id(), device->get_device_id()};
        QLAM_TRACE("%s %x %x", entry.name.c_str(), entry.vendor_id, entry.device_id);
    }
    return status::ok;
}

status provider::open_adapter_by_id(const std::string& id, std::unique_ptr<adapter>& out) const
{
    if (id.empty())
        return status::invalid_id;
    for (const auto& device : devices()) {
        if (device->get_id() != id)
            continue;
        std::unique_ptr<dcmd::ctx> ctx = device->open();
        if (!ctx)
            break;
        out = try_make_unique<adapter>(device.get(), std::move(ctx));
        if (out)
            return status::ok;
    }
    return status::no_device;
}

std::span<const std::unique_ptr<dcmd::device>> provider::devices() const
{
    if (!devices_)
        return {};
    return *devices_;
}

} // namespace qlam
