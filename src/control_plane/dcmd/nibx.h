// The interface of the driver library vnq5nibx, the only way to the adapter.
//
// Integer results are 0 on success. A nibx_* call that returns a handle reports failure with a value from
// -999 to 0 (see nibx_is_failure); an ibv_* call reports it with null. Command buffers are big-endian, the
// records below are in host order.
#pragma once

#include <kestrova/host.h>

// Users call through the import table's stubs, so they need no mark and can also link the driver's objects.
#ifdef NIBX_BUILDING_DRIVER
#define NIBX_API KVX_VISIBLE
#else
#define NIBX_API
#endif

extern "C" {

// Opaque handles, defined by the driver.
struct nibx_context;
struct nibx_obj;
struct nibx_umem;
struct nibx_rule;

/// One entry of the device list. Its content means something to the driver only.
struct nibx_device_entry {
    uint64_t opaque[2];
};

/// What the driver knows about one adapter port.
struct nibx_device_record {
    nibx_device_entry entry; ///< The driver's own: tells nibx_open_device which port is meant.
    uint64_t device_id;      ///< Names the port to the host: the LUID of its network interface.
    uint8_t reserved0[14];
    char name[176];
    char hardware_id[128]; ///< Begins with "PCI\VEN_<vendor>&DEV_<device>&", both in hexadecimal.
    uint16_t numa_node;
    uint32_t flow_table_rules;
    uint8_t state;
    uint64_t link_speed;       ///< Bits per second.
    uint64_t provider_version; ///< Major in bits 63:48, minor in 47:32, build in 31:16.
    uint64_t driver_version;   ///< Split like the provider version.
    uint64_t firmware_version; ///< Major in bits 47:32, minor in 31:16, build in 15:0.
    uint8_t reserved1[216];
};

/// The head of a doorbell page's handle.
struct nibx_uar {
    void* page;
    uint32_t index; ///< Never 0.
};

/// The head of a pacing context's handle.
struct nibx_pp {
    uint16_t index; ///< What a send queue names as its rate limit; 0 stands for no limit.
};

/// The head of a protection domain.
struct ibv_pd {
    nibx_context* context;
    uint32_t handle; ///< The number by which commands name the domain; never 0.
};

/// The head of a registered memory region.
struct ibv_mr {
    ibv_pd* pd;
    void* addr;
    size_t length;
    uint32_t lkey; ///< The region's memory key; never 0.
};

/// Access flags of user memory and of memory regions.
enum : uint32_t {
    NIBX_ACCESS_LOCAL_WRITE = 1,
    NIBX_ACCESS_ZERO_BASED = 32,
};

enum : int {
    /// The result of nibx_overlapped_io_park for a channel that will deliver no more events.
    NIBX_CHANNEL_BROKEN = -105,
};

// Devices

NIBX_API int nibx_get_device_list(int* count, nibx_device_entry** entries);
NIBX_API void nibx_free_device_list(nibx_device_entry* entries);
NIBX_API int nibx_query_device(const nibx_device_entry* entry, nibx_device_record* record);
NIBX_API nibx_context* nibx_open_device(const nibx_device_record* record);
NIBX_API int nibx_close_device(nibx_context* ctx);

/// Maps the initialisation segment, which holds the adapter's clocks, for the life of the context. The driver
/// may write to `scratch`.
NIBX_API int nibx_query_hca_iseg_mapping(nibx_context* ctx, uint32_t* scratch, void** iseg);
NIBX_API int nibx_query_eqn(nibx_context* ctx, uint32_t cpu_vector, uint32_t* eqn);

// Commands and objects

/// 0 when the command ran; `out` then holds the adapter's status (byte 0) and syndrome (at byte 4).
NIBX_API int nibx_cmd(nibx_context* ctx, const void* in, size_t inlen, void* out, size_t outlen);

/// Runs a command that creates an object. `out` is filled as by nibx_cmd.
NIBX_API nibx_obj* nibx_obj_create(nibx_context* ctx, const void* in, size_t inlen, void* out, size_t outlen);
NIBX_API int nibx_obj_destroy(nibx_obj* obj);

NIBX_API nibx_uar* nibx_alloc_uar(nibx_context* ctx, uint32_t flags);
NIBX_API void nibx_free_uar(nibx_uar* uar);

/// Registers queue memory; commands name it by `umem_id`.
NIBX_API nibx_umem* nibx_umem_reg(nibx_context* ctx, void* address, size_t size, uint32_t access,
                                  uint32_t* umem_id);
NIBX_API int nibx_umem_unreg(nibx_umem* umem);

/// Adds a rule to the root receive table, which the driver owns.
NIBX_API nibx_rule* nibx_fs_rule_add(nibx_context* ctx, const void* buffer, size_t length);
NIBX_API int nibx_fs_rule_del(nibx_rule* rule);

/// `record` is the 48-byte pacing record; `flags` is 0.
NIBX_API nibx_pp* nibx_alloc_pp(nibx_context* ctx, const void* record, size_t length, uint32_t flags);
NIBX_API void nibx_free_pp(nibx_pp* pp);

// Event channel. `event_type` is 0: the next completion of a completion queue.

/// The file belongs to the caller, who closes it as any other handle (or descriptor) of the host.
NIBX_API int nibx_overlapped_file_open(nibx_context* ctx, HANDLE* file);
NIBX_API int nibx_overlapped_io_enable(nibx_obj* obj, uint32_t event_type);

/// Asks for the object's next event on `overlapped`. The caller rings the arm doorbell with `result`.
NIBX_API int nibx_overlapped_io_park(HANDLE file, nibx_obj* obj, uint32_t event_type, OVERLAPPED* overlapped,
                                     uint32_t* result);

/// Cancels the object's pending event.
NIBX_API int nibx_overlapped_io_flush(nibx_obj* obj, uint32_t event_type);

// Verbs

NIBX_API ibv_pd* ibv_alloc_pd(nibx_context* ctx);
NIBX_API int ibv_dealloc_pd(ibv_pd* pd);
NIBX_API ibv_mr* ibv_reg_mr(ibv_pd* pd, void* address, size_t length, uint32_t access);

/// Like ibv_reg_mr, but the key addresses the region's first byte as `iova`.
NIBX_API ibv_mr* ibv_reg_mr_iova2(ibv_pd* pd, void* address, size_t length, uint64_t iova, uint32_t access);
NIBX_API int ibv_dereg_mr(ibv_mr* mr);

} // extern "C"

/// Whether a handle that a nibx_* call returned stands for a failure.
inline bool nibx_is_failure(const void* handle)
{
    constexpr intptr_t lowest_failure = -999;
    const auto value = reinterpret_cast<intptr_t>(handle);
    return value >= lowest_failure && value <= 0;
}

KVX_ASSERT_SIZE(nibx_device_entry, 16);
KVX_ASSERT_SIZE(nibx_device_record, 600);
KVX_ASSERT_OFFSET(nibx_device_record, device_id, 0x010);
KVX_ASSERT_OFFSET(nibx_device_record, name, 0x026);
KVX_ASSERT_OFFSET(nibx_device_record, hardware_id, 0x0d6);
KVX_ASSERT_OFFSET(nibx_device_record, numa_node, 0x156);
KVX_ASSERT_OFFSET(nibx_device_record, flow_table_rules, 0x158);
KVX_ASSERT_OFFSET(nibx_device_record, state, 0x15c);
KVX_ASSERT_OFFSET(nibx_device_record, link_speed, 0x160);
KVX_ASSERT_OFFSET(nibx_device_record, provider_version, 0x168);
KVX_ASSERT_OFFSET(nibx_device_record, driver_version, 0x170);
KVX_ASSERT_OFFSET(nibx_device_record, firmware_version, 0x178);
