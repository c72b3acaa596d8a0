/* Starting and stopping the library, and its version. */
#ifndef KESTROVA_LIBRARY_H
#define KESTROVA_LIBRARY_H

#include "host.h"
#include "status.h"

/** The version of this header. */
#define KVX_VERSION_MAJOR 1
#define KVX_VERSION_MINOR 31
#define KVX_VERSION_PATCH 10

typedef struct kvn_version {
    uint32_t major;
    uint32_t minor;
    uint32_t patch;
} kvn_version;
KVX_ASSERT_SIZE(kvn_version, 12);

/** The version that the application was written for. */
typedef kvn_version kvn_version_policy;

typedef uint64_t kvx_init_config_flags;
/** Note Ctrl-C, Ctrl-Break and a closing console (SIGINT, SIGQUIT, SIGHUP): see KVX_ERR_SIGNAL. */
#define KVX_INIT_HANDLE_SIGNALS 0x1u
/** kvx_init_config.cpu_mask is given. */
#define KVX_INIT_CPU_MASK 0x2u

/** The number of CPUs that a mask can name. */
#define KVX_CPU_MASK_BITS 1024

typedef struct kvx_init_config {
    kvx_init_config_flags flags;
    /** Where the thread that keeps send times may run: bit i % 64 of word i / 64 stands for CPU i. */
    uint64_t cpu_mask[KVX_CPU_MASK_BITS / 64];
    /** kvx_init() reads neither of these two. */
    kvn_version library_version;
    kvn_version_policy version_policy;
} kvx_init_config;
KVX_ASSERT_SIZE(kvx_init_config, 160);
KVX_ASSERT_OFFSET(kvx_init_config, cpu_mask, 8);
KVX_ASSERT_OFFSET(kvx_init_config, library_version, 136);
KVX_ASSERT_OFFSET(kvx_init_config, version_policy, 148);

/* ---- Legacy family ---- */

/**
 * Starts the library: reads the KESTROVA_* environment variables, opens the log, starts the timer thread and
 * discovers the devices. Starting a started library succeeds and does nothing. After a failure the library is
 * stopped and may be started again; after a console signal it never starts again in this process.
 *
 * @return KVX_ERR_DEVICE_NOT_FOUND without a driver library or an adapter; KVX_ERR_OUT_OF_MEMORY when no log
 * can be opened; KVX_ERR_NOT_STARTED when GPU enabling was asked for and failed; KVX_ERR_SIGNAL.
 */
KVX_API kvx_status_t kvx_init(const kvx_init_config* init_config);

/**
 * Stops the library and releases its devices, their configurations and all memory keys. No other call may be
 * running.
 *
 * @return KVX_ERR_BUSY while a stream exists; KVX_ERR_NOT_STARTED.
 */
KVX_API kvx_status_t kvx_cleanup(void);

/** Gives the version of the loaded library, started or not. All three pointers are required. */
KVX_API kvx_status_t kvx_get_version(uint32_t* major, uint32_t* minor, uint32_t* patch);

/** The version of the loaded library as static text, "major.minor.patch". */
KVX_API const char* kvx_get_version_string(void);

/* ---- Versioned family ---- */

/**
 * Before start-up: chooses the CPUs of the thread that keeps send times. Bit i % 64 of word i / 64 stands for
 * CPU i, and (core_count + 7) / 8 bytes are read. The choice holds for every later _kvn_init().
 *
 * @return KVX_ERR_PARAM_2 for more than KVX_CPU_MASK_BITS cores.
 */
KVX_API kvx_status_t kvn_set_cpu_affinity_v1(const uint64_t* mask, size_t core_count);

/** Before start-up: asks for KVX_INIT_HANDLE_SIGNALS in every later _kvn_init(). */
KVX_API kvx_status_t kvn_enable_system_signal_handling_v1(void);

/** kvx_init() with what the two calls above have asked for. `policy` is required. */
KVX_API kvx_status_t _kvn_init(const kvn_version_policy* policy);

/** The same as kvx_cleanup(). */
KVX_API kvx_status_t kvn_cleanup_v1(void);

/** The version of the loaded library, started or not. The record is static. */
KVX_API const kvn_version* kvn_get_version_numbers_v1(void);

/** The same as kvx_get_version_string(). */
KVX_API const char* kvn_get_version_string_v1(void);

#endif
