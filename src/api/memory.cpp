// Registering the application's memory with a device.

#include "api/device_verifier.h"
#include "api/export_frame.h"
#include "core/log.h"
#include "device/device_collection.h"

#include <kestrova/memory.h>

using namespace kestrova;

namespace {

kvx_status_t register_memory_on_device(void* address, size_t length, Device* device, uint32_t flags,
                                       uint32_t& mkey)
{
    // Both registering exports pass on the result of their device lookup untested and rely on this
    // line to refuse a null.
    if (!device)
        return KVX_ERR_PARAM_2;
    // Only the zero-based bit is read from `flags`; other bits have no effect here. The key comes
    // back through the `mkey` reference.
    return device->reg_user_mem(address, length, (flags & KVX_MEMORY_ZERO_BASED) != 0, mkey);
}

kvx_status_t deregister_memory(uint32_t mkey, in_addr address)
{
    const auto device = find_device_by_ip(address);
    return device ? device->dereg_user_mem(mkey) : KVX_ERR_PARAM_2;
}

bool is_valid_region(const kvn_mem_region* mem, const char* export_name)
{
    if (is_missing(mem, "(const void*)mem"))
        return false;
    // A null region is refused in either mode, but its address and length are examined only with
    // verification on.
    if (!verification_enabled())
        return true;
    if (is_missing(mem->addr, "mem->addr"))
        return false;
    if (mem->length == 0)
        KV_LOG_AS(export_name, error, "A memory-buffer length cannot be zero.");
    return mem->length != 0;
}

} // namespace

kvx_status_t kvx_register_memory(void* addr, size_t length, in_addr device, uint32_t* mkey)
{
    return kvx_register_memory_ex(addr, length, device, 0, mkey);
}

kvx_status_t kvx_register_memory_ex(void* addr, size_t length, in_addr device, uint32_t flags, uint32_t* mkey)
{
    return run_export(Gates::signal_and_state, Ladder::registration, [&] {
        if (length == 0)
            return KVX_ERR_PARAM_1;
        if (!mkey)
            return KVX_ERR_PARAM_3;
        // The temporary that find_device_by_ip returns lives until the end of the full expression,
        // so the raw pointer taken from it holds for the whole registration.
        return register_memory_on_device(addr, length, find_device_by_ip(device).get(), flags, *mkey);
    });
}

kvx_status_t kvx_deregister_memory(uint32_t mkey, in_addr device)
{
    return run_export(Gates::state, Ladder::minimal, [&] { return deregister_memory(mkey, device); });
}

void kvn_init_mem_registry_v1(kvn_mem_registry* registry, const kvn_device_iface* device_iface)
{
    if (!registry)
        return;
    registry->options = 0;
    // Keeps a bare pointer that doesn't own the device, or null if none has the address. This is
    // why kvn_register_memory_v1 looks the device up again before using it.
    if (device_iface)
        registry->device = find_device_by_ip(device_iface->ip_addr).get();
}

void kvn_set_mem_registry_option_v1(kvn_mem_registry* registry, uint32_t option)
{
    // `option` is a bit number, not a mask. The remainder is taken before the shift and keeps it
    // below the width of the type: option 1 sets bit 1, and so does 33.
    if (registry)
        registry->options |= 1u << option % 32;
}

kvx_status_t kvn_register_memory_v1(kvn_mem_region* mem, const kvn_mem_registry* registry)
{
    return run_export(Gates::state, Ladder::registration, [&](const char* name) {
        if (!is_valid_region(mem, name))
            return KVX_ERR_PARAM_1;
        if (is_missing(registry, "(const void*)registry"))
            return KVX_ERR_PARAM_2;
        // Looks up the stored pointer instead of dereferencing it, since the device may be gone by
        // now. With no match the call ends in KVX_ERR_PARAM_2; verification only adds the log
        // line.
        const auto device = device_collection()->get_device_at(registry->device);
        if (!device && verification_enabled())
            KV_LOG_AS(
                name, error,
                "A device reference within the memory-registration request is invalid, or no longer valid.");
        // The registry's options serve as the flags, and the new key is written into the caller's
        // region, where kvn_deregister_memory_v1 reads it.
        return register_memory_on_device(mem->addr, mem->length, device.get(), registry->options, mem->mkey);
    });
}

kvx_status_t kvn_deregister_memory_v1(const kvn_mem_region* mem, const kvn_device_iface* device_iface)
{
    return run_export(Gates::state, Ladder::minimal, [&](const char* name) {
        if (!is_valid_region(mem, name))
            return KVX_ERR_PARAM_1;
        if (verification_enabled() && mem->mkey == KVN_MKEY_INVALID) {
            KV_LOG_AS(name, error, "A memory-key cannot have KVN_MKEY_INVALID value.");
            return KVX_ERR_PARAM_1;
        }
        // Called whether verification is on or off, ahead of the read of ip_addr below.
        if (!device_iface_verify(device_iface))
            return KVX_ERR_PARAM_2;
        return deregister_memory(mem->mkey, device_iface->ip_addr);
    });
}
