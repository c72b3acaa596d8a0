// The two shared-memory sections through which a monitor in another process reads the statistics
// (docs/statistics.md). One thread at a time may use them.
#pragma once

#include "platform/shared_memory.h"
#include "statistics/record_ring.h"

#include <kestrova/status.h>

#include <memory>
#include <optional>
#include <string>

namespace kestrova {

struct stats_control;

/// A section that exists and is mapped; the constructor throws KestrovaException with the host's error.
class shared_mem : public platform::SharedMemory {
public:
    shared_mem(const std::string& name, size_t size);
};

class statistics {
public:
    explicit statistics(uint32_t process_id);

    /// KVX_ERR_OUT_OF_MEMORY when one of them cannot be made. The rest needs both.
    kvx_status_t create_sections();

    /// Takes over the monitor's choice of record types. False when it wants none.
    bool follow_monitor();

    /// Writes a record into the shared ring, if its type is enabled.
    bool push_msg(const stat_record& record);

private:
    void write_stats_header();

    const std::string data_name_;
    const std::string control_name_;
    std::unique_ptr<shared_mem> control_section_;
    std::unique_ptr<shared_mem> data_section_;
    stats_control* control_ = nullptr;
    std::optional<RecordRing> ring_;
    /// Bit t - 1 stands for record type t.
    uint64_t enabled_types_ = 0;
};

} // namespace kestrova
