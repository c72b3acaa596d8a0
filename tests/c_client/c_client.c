/* Starts the library, uses it and cleans up, over and over. Under AddressSanitizer a leak fails it too. */

#include <kestrova/kestrova.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#define CHECK(condition) check(condition, #condition)

static void check(int holds, const char* condition)
{
    if (!holds) {
        fprintf(stderr, "failed: %s\n", condition);
        _Exit(EXIT_FAILURE);
    }
}

static uint64_t own_clock(void* context)
{
    return *(const uint64_t*)context;
}

static void run_once(uint64_t own_time)
{
    const kvn_version_policy policy = {KVX_VERSION_MAJOR, KVX_VERSION_MINOR, KVX_VERSION_PATCH};
    kvx_clock_config clock = {.clock_type = KESTROVA_USER_CLOCK_HANDLER};
    uint32_t major, minor, patch;
    uint64_t time;

    CHECK(_kvn_init(&policy) == KVX_OK);
    CHECK(kvx_get_version(&major, &minor, &patch) == KVX_OK && major == 1 && minor == 31 && patch == 10);
    CHECK(strcmp(kvn_get_version_string_v1(), "1.31.10") == 0);
    CHECK(kvx_get_time(KVX_TIME_PTP, &time) == KVX_OK && time > UINT64_C(1600000000000000000));

    clock.clock_u.kvx_user_clock_handler.clock_handler = own_clock;
    clock.clock_u.kvx_user_clock_handler.context = &own_time;
    CHECK(kvx_set_clock(&clock) == KVX_OK);
    CHECK(kvn_get_time_v1(KVX_TIME_PTP, &time) == KVX_OK && time == own_time);
    CHECK(kvx_cleanup() == KVX_OK);
}

static void clean_up(void)
{
    CHECK(kvx_cleanup() == KVX_OK);
}

int main(void)
{
    const kvx_init_config config = {0};

    /* Registered before the first start-up, it runs after the destructors of all statics made since. */
    atexit(clean_up);
    for (uint64_t round = 1; round <= 100; ++round)
        run_once(round);
    CHECK(kvx_init(&config) == KVX_OK);
    return EXIT_SUCCESS;
}
