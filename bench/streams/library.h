// Starting the library, and its statuses.
#pragma once

#include <kestrova/kestrova.h>

namespace kestrova::bench {

/// Throws std::runtime_error unless `status` is KVX_OK.
void check(kvx_status_t status, const char* action);

/// The library is started, on the system clock, while this exists. It logs only errors, and to no file.
class Library {
public:
    /// `interfaces` are the adapter's ports beside the loopback one, separated by commas.
    explicit Library(const char* interfaces = "");
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;
    ~Library() { kvx_cleanup(); }
};

/// On the scale of send times.
uint64_t utc_now_ns();

/// Waits for what was committed to leave, but not for ever.
void destroy_output_stream(kvx_stream_id id);

} // namespace kestrova::bench
