// The devices that the driver lists.
#pragma once

#include "control_plane/dcmd/ctx.h"

#include <optional>
#include <string>
#include <vector>

namespace dcmd {

class base_device : public resource {
public:
    /// Null when the device cannot be opened.
    virtual std::unique_ptr<ctx> open() = 0;

    /// The PCI ids; both are 0 when the driver did not tell them.
    virtual uint32_t get_vendor_id() const = 0;
    virtual uint32_t get_device_id() const = 0;
};

class device final : public base_device {
public:
    explicit device(const nibx_device_entry& entry);

    std::unique_ptr<ctx> open() override;
    uint32_t get_vendor_id() const override { return vendor_id_; }
    uint32_t get_device_id() const override { return device_id_; }

    /// The driver's 64-bit id of the device, in lower-case hexadecimal.
    const std::string& get_id() const { return id_; }
    const char* get_name() const { return record_.name; }

private:
    void parse_hardware_id();
    void trace_record() const;

    nibx_device_record record_{};
    std::string id_;
    uint32_t vendor_id_ = 0;
    uint32_t device_id_ = 0;
};

using device_list = std::vector<std::unique_ptr<device>>;

class base_provider : public resource {
public:
    /// The devices that can be opened; null when the driver gives no list. Once it has, it is not asked
    /// again.
    virtual const device_list* get_device_list() = 0;
};

class provider final : public base_provider {
public:
    const device_list* get_device_list() override;

private:
    std::optional<device_list> devices_;
};

} // namespace dcmd
