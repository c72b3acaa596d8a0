#include "runtime/gpu.h"

#include "core/log.h"
#include "core/options.h"
#include "platform/shared_library.h"

#include <cstdint>

namespace kestrova {
namespace {

constexpr const char* log_name = "gvra_enable_etbl";

struct InterfaceId {
    uint32_t first;
    uint16_t second;
    uint16_t third;
    uint8_t rest[8];
};

/// Names the driver's table that holds the RDMA switch.
constexpr InterfaceId rdma_table_id{
    0x6b1d52e4, 0x90c7, 0x4f3a, {0xa8, 0x25, 0x7e, 0x04, 0xd9, 0x61, 0xbc, 0x3f}};

struct ExportTable {
    uint64_t size;
    void* other_entries[15];
    int32_t (*set_rdma_feature)(int32_t enable);
};

static_assert(sizeof(ExportTable) == 136);

using InitFunction = int32_t(uint32_t flags);
using GetExportTableFunction = int32_t(const ExportTable** table, const InterfaceId* id);

/// The driver's own status for an entry point that it does not have.
constexpr int driver_status_not_found = 34;

bool initialise_driver(const platform::SharedLibrary& driver)
{
    auto* const init = driver.find<InitFunction>("gvInit");
    if (!init) {
        KV_LOG_AS(log_name, error, "Error retrieving gvInit function from gvrakit.dll {}", 0);
        return false;
    }
    if (const int32_t status = init(0); status != 0) {
        KV_LOG_AS(log_name, error, "GvInit Failed, status {}", status);
        return false;
    }
    return true;
}

bool switch_rdma_on(const platform::SharedLibrary& driver)
{
    auto* const get_export_table = driver.find<GetExportTableFunction>("gvGetExportTable");
    if (!get_export_table) {
        KV_LOG_AS(log_name, error, "Error retrieving function from gvrakit.dll {}", driver_status_not_found);
        return false;
    }
    const ExportTable* table = nullptr;
    if (const int32_t status = get_export_table(&table, &rdma_table_id); status != 0 || !table) {
        KV_LOG_AS(log_name, error, "Error in retrieving etbl {}, status {}", static_cast<const void*>(table),
                  status);
        return false;
    }
    if (table->size < sizeof(ExportTable)) {
        KV_LOG_AS(log_name, error, "Gvra driver version mismatch. struct_size {}, sizeof() {}", table->size,
                  sizeof(ExportTable));
        return false;
    }
    if (const int32_t status = table->set_rdma_feature(1); status != 0) {
        KV_LOG_AS(log_name, error, "SetRDMAFeature failed status {}", status);
        return false;
    }
    KV_LOG_AS(log_name, info, "Gvra init Done");
    return true;
}

} // namespace

kvx_status_t gvra_enable_etbl()
{
    if (!library_options().enable_gvra)
        return KVX_OK;

    KV_LOG(info, "Starting Gvra init");
    platform::SharedLibrary driver{"gvrakit"};
    if (!driver.is_loaded()) {
        KV_LOG(error, "Error: gvrakit.dll not found");
        return KVX_ERR_NOT_STARTED;
    }
    if (!initialise_driver(driver))
        return KVX_ERR_NOT_STARTED;

    // The feature stays on in the driver after its library is released.
    const bool enabled = switch_rdma_on(driver);
    if (!driver.release())
        KV_LOG(warning, "Error freeing gvrakit.dll {}", 0);
    return enabled ? KVX_OK : KVX_ERR_NOT_STARTED;
}

} // namespace kestrova
