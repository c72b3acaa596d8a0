// The way into the control plane: lists the adapters that the driver can open, and opens them.
#pragma once

#include "control_plane/adapter.h"

#include <string>

namespace qlam {

constexpr const char* library_version = "1.1.41";

struct adapter_entry {
    std::string name;
    std::string id; ///< The LUID of the adapter's network interface, in lower-case hexadecimal.
    uint32_t vendor_id = 0;
    uint32_t device_id = 0;
};

/// One for the process. It is used under the library's start-up lock and has none of its own.
class provider {
public:
    /// `not_supported` unless `version` has the library's major number and at most its minor one; `no_device`
    /// when the driver gives no list. Once the driver has given one, that list is kept.
    static status acquire(provider*& out, const char* version = library_version);

    /// Drops the list, so that the next `acquire` asks the driver again. No adapter may exist.
    static void forget_devices();

    /// Fills one entry for each adapter. When there is no room for that, or `count` is 0, it sets `count` to
    /// the number of adapters and answers `out_of_range`.
    status list_adapters(adapter_entry* entries, size_t& count) const;

    /// The adapter has read its capabilities; its own `open` makes it ready for objects.
    status open_adapter_by_id(const std::string& id, std::unique_ptr<adapter>& out) const;

private:
    std::span<const std::unique_ptr<dcmd::device>> devices() const;

    std::optional<dcmd::provider> source_;
    const dcmd::device_list* devices_ = nullptr;
};

} // namespace qlam
