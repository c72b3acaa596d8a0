/*
 * The library clock, on which every send time is measured, in nanoseconds. It is the system clock until the
 * application chooses its own or an adapter's PTP clock, which it can do only while no stream exists.
 *
 * MIND THE 37 SECONDS. On the system clock, send times are UTC, but kvx_get_time() and kvn_get_time_v1()
 * answer TAI, which is 37 s ahead: subtract KVX_SYSTEM_CLOCK_TAI_OFFSET_NS from their answer before you make
 * a send time of it. On the other two clocks their answer is on the scale of send times as it stands.
 */
#ifndef KESTROVA_CLOCK_H
#define KESTROVA_CLOCK_H

#include "host.h"
#include "status.h"

#define KVX_SYSTEM_CLOCK_TAI_OFFSET_NS UINT64_C(37000000000)

/** Clock types. Choosing the system clock changes nothing: it does not come back once it was replaced. */
#define KESTROVA_SYSTEM_CLOCK 1u
#define KESTROVA_USER_CLOCK_HANDLER 2u
#define KESTROVA_PTP_CLOCK 4u

/** Time types. The time of day, which every clock answers. */
#define KVX_TIME_PTP 0u
/** Free-running times. The system clock refuses them, and a PTP clock answers 0. */
#define KVX_TIME_RAW_NANOSECONDS 1u
#define KVX_TIME_RAW_TICKS 2u

/**
 * An application's clock: returns nanoseconds. It is called often, from the application's threads and the
 * library's at once, so it must be quick and safe for that.
 */
typedef uint64_t (*kvx_clock_handler)(void* context);

typedef struct kvn_user_clock_params {
    kvx_clock_handler clock_handler;
    void* context;
} kvn_user_clock_params;
KVX_ASSERT_SIZE(kvn_user_clock_params, 16);
KVX_ASSERT_OFFSET(kvn_user_clock_params, context, 8);

typedef struct kvn_ptp_clock_params {
    /** A local address of the adapter whose real-time clock is to be read. */
    struct in_addr device_address;
    /** The PTP domain. It is only logged. */
    uint8_t domain;
} kvn_ptp_clock_params;
KVX_ASSERT_SIZE(kvn_ptp_clock_params, 8);
KVX_ASSERT_OFFSET(kvn_ptp_clock_params, domain, 4);

typedef struct kvx_clock_config {
    uint32_t clock_type;
    union {
        /** With KESTROVA_USER_CLOCK_HANDLER. */
        kvn_user_clock_params kvx_user_clock_handler;
        /** With KESTROVA_PTP_CLOCK. */
        kvn_ptp_clock_params kvx_ptp_clock;
    } clock_u;
} kvx_clock_config;
KVX_ASSERT_SIZE(kvx_clock_config, 24);
KVX_ASSERT_OFFSET(kvx_clock_config, clock_u, 8);

/* ---- Legacy family ---- */

/**
 * Chooses the library clock. After a failure the previous clock stays.
 *
 * @return KVX_ERR_BUSY while a stream exists; KVX_ERR_PTP_NOT_READY when no device with a real-time clock has
 * the address; KVX_ERR_PARAM_1 for an unknown type or a null handler.
 */
KVX_API kvx_status_t kvx_set_clock(const kvx_clock_config* clock);

/**
 * Reads the library clock, in nanoseconds. On the system clock the answer is 37 s ahead of the scale of send
 * times (see above). An application's clock answers its handler's value for every `time_type`.
 *
 * @return KVX_ERR_NOT_SUPPORTED for a raw time of the system clock; KVX_ERR_PARAM_1 for an unknown type.
 */
KVX_API kvx_status_t kvx_get_time(uint32_t time_type, uint64_t* time);

/* ---- Versioned family ---- */

/** Clears the description of an application's clock. */
KVX_API void kvn_init_user_clock_v1(kvn_user_clock_params* clock);

/** Sets the function that tells the time. Required. */
KVX_API void kvn_set_user_clock_handler_v1(kvn_user_clock_params* clock, kvx_clock_handler handler);

/** Sets what the handler is called with. It must stay valid while the clock is in use. */
KVX_API void kvn_set_user_clock_context_v1(kvn_user_clock_params* clock, void* context);

/** Makes it the library clock. @return KVX_ERR_BUSY while a stream exists. */
KVX_API kvx_status_t kvn_use_user_clock_v1(const kvn_user_clock_params* clock);

/** Clears the description of a PTP clock. */
KVX_API void kvn_init_ptp_clock_v1(kvn_ptp_clock_params* clock);

/** Names the adapter by one of its local addresses. */
KVX_API void kvn_set_ptp_clock_device_v1(kvn_ptp_clock_params* clock, const struct in_addr* device_address);

/**
 * Makes the adapter's real-time clock the library clock; output streams are then paced by it.
 *
 * @return KVX_ERR_BUSY while a stream exists; KVX_ERR_PTP_NOT_READY.
 */
KVX_API kvx_status_t kvn_use_ptp_clock_v1(const kvn_ptp_clock_params* clock);

/** As kvx_get_time(), the 37 s included. It still answers after a console signal. */
KVX_API kvx_status_t kvn_get_time_v1(uint32_t time_type, uint64_t* time);

#endif
