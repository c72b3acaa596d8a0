/*
 * Registering the application's memory with a device. The adapter reaches memory only through a key. Media
 * and input streams register what they are given without one; generic output streams need the application's.
 *
 * Registered memory stays valid until it is deregistered, which must wait until no stream uses its key.
 * Several threads may register and deregister at once, on one device too.
 */
#ifndef KESTROVA_MEMORY_H
#define KESTROVA_MEMORY_H

#include "device.h"

/** No key is given: the library registers that memory itself. */
#define KVN_MKEY_INVALID 0xFFFFFFFFu

/** A flag of kvx_register_memory_ex(): the key's addresses start at the memory's offset within its page. */
#define KVX_MEMORY_ZERO_BASED 0x1u
/** The same as an option of kvn_set_mem_registry_option_v1(), which takes the number of the bit. */
#define KVN_MEM_REGISTRY_ZERO_BASED 0u

/** A run of memory and its key. */
typedef struct kvn_mem_region {
    void* addr;
    /** In bytes. */
    size_t length;
    uint32_t mkey;
    /** Only the sub-blocks of a media output stream use it: the key for the duplicate stream's device. */
    uint32_t dup_mkey;
} kvn_mem_region;
KVX_ASSERT_SIZE(kvn_mem_region, 24);
KVX_ASSERT_OFFSET(kvn_mem_region, length, 8);
KVX_ASSERT_OFFSET(kvn_mem_region, mkey, 16);
KVX_ASSERT_OFFSET(kvn_mem_region, dup_mkey, 20);

/** Where and how to register. It holds no resource, and is valid until the library is cleaned up. */
typedef struct kvn_mem_registry {
    void* device;
    uint32_t options;
} kvn_mem_registry;
KVX_ASSERT_SIZE(kvn_mem_registry, 16);
KVX_ASSERT_OFFSET(kvn_mem_registry, options, 8);

/* ---- Legacy family ---- */

/** kvx_register_memory_ex() without flags. */
KVX_API kvx_status_t kvx_register_memory(void* addr, size_t length, struct in_addr device, uint32_t* mkey);

/**
 * Registers `length` bytes with the device that has the local address `device`, and gives their key.
 *
 * @return KVX_ERR_PARAM_1 for a length of 0; KVX_ERR_PARAM_2 when no device has the address; KVX_ERR_PARAM_3
 * without `mkey`.
 */
KVX_API kvx_status_t kvx_register_memory_ex(void* addr, size_t length, struct in_addr device, uint32_t flags,
                                            uint32_t* mkey);

/** Releases a key. @return KVX_ERR_PARAM_1 for an unknown key; KVX_ERR_PARAM_2 for an unknown device. */
KVX_API kvx_status_t kvx_deregister_memory(uint32_t mkey, struct in_addr device);

/* ---- Versioned family ---- */

/** Binds a registry to a device, with no option set. */
KVX_API void kvn_init_mem_registry_v1(kvn_mem_registry* registry, const kvn_device_iface* device_iface);

/** Sets one KVN_MEM_REGISTRY_* option for the registrations that follow. */
KVX_API void kvn_set_mem_registry_option_v1(kvn_mem_registry* registry, uint32_t option);

/** Registers a region and writes its `mkey`. @return KVX_ERR_PARAM_2 when the registry has no device. */
KVX_API kvx_status_t kvn_register_memory_v1(kvn_mem_region* mem, const kvn_mem_registry* registry);

/** Releases a region's key. The statuses are those of kvx_deregister_memory(). */
KVX_API kvx_status_t kvn_deregister_memory_v1(const kvn_mem_region* mem,
                                              const kvn_device_iface* device_iface);

#endif
