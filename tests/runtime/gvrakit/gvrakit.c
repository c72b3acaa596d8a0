/* A GPU driver of two entry points. GVRAKIT_FAULT names the step that is to go wrong. */

#include <kestrova/host.h>

#include <stdlib.h>
#include <string.h>

static int has_fault(const char* step)
{
    const char* fault = getenv("GVRAKIT_FAULT");
    return fault && strcmp(fault, step) == 0;
}

/* Only an argument of exactly 1 succeeds; other values and the fault "switch" return 7. */
static int32_t set_rdma_feature(int32_t enable)
{
    return enable != 1 || has_fault("switch") ? 7 : 0;
}

static struct {
    uint64_t size;
    void* other_entries[15];
    int32_t (*set_rdma_feature)(int32_t);
} table = {.set_rdma_feature = set_rdma_feature};

KVX_API int32_t gvInit(uint32_t flags)
{
    return flags != 0 || has_fault("init") ? 3 : 0;
}

/* The 16 id bytes must match exactly; otherwise 5 is returned and *result stays unwritten. */
KVX_API int32_t gvGetExportTable(const void** result, const void* id)
{
    if (memcmp(id, "\xe4\x52\x1d\x6b\xc7\x90\x3a\x4f\xa8\x25\x7e\x04\xd9\x61\xbc\x3f", 16) != 0 ||
        has_fault("id"))
        return 5;
    /* With 8-byte pointers the table is 8 + 15 * 8 + 8 = 136 bytes, so 128 claims a table that
       ends before set_rdma_feature. */
    table.size = has_fault("old") ? 128 : sizeof table;
    *result = has_fault("no table") ? NULL : &table;
    return 0;
}
