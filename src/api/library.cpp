// Start-up, clean-up and the version.

#include "runtime/library.h"
#include "api/export_frame.h"
#include "core/format_text.h"
#include "util/bits.h"

#include <kestrova/library.h>

#include <cstring>
#include <iostream>

using namespace kestrova;

namespace {

constexpr kvn_version library_version{KVX_VERSION_MAJOR, KVX_VERSION_MINOR, KVX_VERSION_PATCH};

/// What the versioned family has asked for. Nothing resets it, so it holds for every later start-up.
kvx_init_config& get_init_config()
{
    // Constant initialization means the object is ready before any code runs, so the setters below
    // can be called early, even from another static's constructor.
    static constinit kvx_init_config config{.library_version = library_version,
                                            .version_policy = library_version};
    return config;
}

/// Verification can be on only after an earlier start-up, since it is start-up that reads the switch.
bool passes_verification(const kvx_init_config* init_config)
{
    constexpr kvx_init_config_flags known_flags = KVX_INIT_HANDLE_SIGNALS | KVX_INIT_CPU_MASK;
    if (is_missing(init_config, "(void *)init_config"))
        return false;
    // Compares by size, not bit by bit, which fits only while the known flags fill the lowest bits
    // without a gap.
    if (init_config->flags <= known_flags)
        return true;
    report_parameter(format_text("kvx_init_config_flags is invalid, value 0x{:x} Allowed range is [{},{}]",
                                 init_config->flags, known_flags, KVX_INIT_HANDLE_SIGNALS));
    return false;
}

StartupRequest request_of(const kvx_init_config& config)
{
    StartupRequest request{.handle_signals = (config.flags & KVX_INIT_HANDLE_SIGNALS) != 0};
    // Without the flag the request keeps its default mask, whatever the array in the config holds.
    if (config.flags & KVX_INIT_CPU_MASK)
        request.cpu_mask = std::to_array(config.cpu_mask);
    return request;
}

/// There may be no logger yet, so these refusals go to the standard output.
template <typename... Pieces>
kvx_status_t refuse(kvx_status_t status, const Pieces&... pieces)
{
    (std::cout << ... << pieces) << std::endl;
    return status;
}

} // namespace

kvx_status_t kvx_init(const kvx_init_config* init_config)
{
    return run_export(Gates::none, Ladder::full, [&] {
        // Tested by hand because this export runs with no gates.
        if (signal_received())
            return KVX_ERR_SIGNAL;
        if (verification_enabled() && !passes_verification(init_config))
            return refuse(KVX_ERR_PARAM_1, "Bad argument param, ret = ", KVX_ERR_PARAM_1);
        // Repeats the null test for the case where verification is off, as it is on a first
        // start-up; the config is dereferenced just below.
        if (!init_config)
            return refuse(KVX_ERR_PARAM_1, "init_config must be provided");
        return start_library(request_of(*init_config),
                             [] { return status_of_current_exception(Ladder::full, "kvx_init"); });
    });
}

kvx_status_t kvx_cleanup()
{
    return run_export(Gates::none, Ladder::minimal, clean_up_library);
}

kvx_status_t kvx_get_version(uint32_t* major, uint32_t* minor, uint32_t* patch)
{
    // All three pointers are tested before the first write, so a refused call leaves the outputs
    // untouched.
    if (!major)
        return KVX_ERR_PARAM_1;
    if (!minor)
        return KVX_ERR_PARAM_2;
    if (!patch)
        return KVX_ERR_PARAM_3;
    *major = library_version.major;
    *minor = library_version.minor;
    *patch = library_version.patch;
    return KVX_OK;
}

const char* kvx_get_version_string()
{
    return version_text();
}

kvx_status_t kvn_set_cpu_affinity_v1(const uint64_t* mask, size_t core_count)
{
    if (!mask)
        return refuse(KVX_ERR_PARAM_1, "Affinity bitmask shall be provided");
    if (core_count > KVX_CPU_MASK_BITS)
        return refuse(KVX_ERR_PARAM_2, "core_count shall be ", KVX_CPU_MASK_BITS, " but received ",
                      core_count);
    // Copies whole bytes, rounded up: a core_count of 12 takes 2 bytes, so the four bits after the
    // twelfth come along. The limit above bounds the length of the copy.
    std::memcpy(get_init_config().cpu_mask, mask, div_ceil(core_count, 8));
    // Only recorded here. The mask reaches the library when _kvn_init next passes this config on,
    // so the call has to come before it.
    get_init_config().flags |= KVX_INIT_CPU_MASK;
    return KVX_OK;
}

kvx_status_t kvn_enable_system_signal_handling_v1()
{
    get_init_config().flags |= KVX_INIT_HANDLE_SIGNALS;
    return KVX_OK;
}

kvx_status_t _kvn_init(const kvn_version_policy* policy)
{
    if (!policy)
        return refuse(KVX_ERR_PARAM_1, "Version policy shall be provided");
    // Stored in the shared config, not in a local copy, so that the flags and mask from earlier
    // calls go to kvx_init together with the policy.
    get_init_config().version_policy = *policy;
    return kvx_init(&get_init_config());
}

kvx_status_t kvn_cleanup_v1()
{
    return kvx_cleanup();
}

const kvn_version* kvn_get_version_numbers_v1()
{
    // Points into the static config, so it stays valid for the life of the program and the caller
    // mustn't free it.
    return &get_init_config().library_version;
}

const char* kvn_get_version_string_v1()
{
    return version_text();
}
