#include "statistics/statistics.h"

#include "core/exceptions.h"
#include "core/log.h"

#include <kestrova/library.h>

#include <cstring>

namespace kestrova {

/// The control section. The monitor can write all of it, so no value here is ever used as a position.
struct stats_control {
    RingIndices indices;
    std::atomic<uint64_t> enabled_types{0};
    uint8_t reserved[48] = {};
};

static_assert(sizeof(stats_control) == 128 && offsetof(stats_control, enabled_types) == 72);
static_assert(offsetof(stats_control, indices.producer) == 64);

namespace {

constexpr size_t data_section_size = size_t{8} << 20;

/// What the data section starts with until the first record overwrites it.
struct stats_header {
    uint64_t following_bytes = sizeof(stats_header) - sizeof(uint64_t);
    uint32_t major = KVX_VERSION_MAJOR;
    uint32_t minor = KVX_VERSION_MINOR;
    uint64_t patch = KVX_VERSION_PATCH;
    uint64_t data_size = data_section_size;
    uint64_t control_size = sizeof(stats_control);
    uint32_t reserved = 0;
    char control_name[132] = {};
};

static_assert(sizeof(stats_header) == 176 && offsetof(stats_header, control_name) == 44);

std::unique_ptr<shared_mem> create_section(const std::string& name, size_t size)
{
    try {
        return std::make_unique<shared_mem>(name, size);
    } catch (const KestrovaException&) {
        KV_LOG_AS("kestrova_init", error, "Allocation shared memory {} for {} failed!", name, size);
        return nullptr;
    }
}

} // namespace

shared_mem::shared_mem(const std::string& name, size_t size) : SharedMemory{name, size}
{
    if (failure() == Failure::create)
        throw KestrovaException{"can't create shared memory", error()};
    if (failure() == Failure::map)
        throw KestrovaException{"can't map shared memory", error()};
}

statistics::statistics(uint32_t process_id)
    : data_name_{"Kestrova_" + std::to_string(process_id)},
      control_name_{"Kvx_Control_" + std::to_string(process_id)}
{}

kvx_status_t statistics::create_sections()
{
    data_section_ = create_section(data_name_, data_section_size);
    if (!data_section_)
        return KVX_ERR_OUT_OF_MEMORY;
    write_stats_header();

    control_section_ = create_section(control_name_, sizeof(stats_control));
    if (!control_section_)
        return KVX_ERR_OUT_OF_MEMORY;
    // A new section is all zeros, and a monitor that was waiting for it may have written its mask already.
    control_ = reinterpret_cast<stats_control*>(control_section_->bytes().data());
    ring_.emplace(data_section_->bytes(), control_->indices, "Main");
    return KVX_OK;
}

bool statistics::follow_monitor()
{
    const uint64_t wanted = control_->enabled_types;
    if (wanted != enabled_types_) {
        KV_LOG_AS("process_sessions_stats", debug, "New statistics configuration 0x{:x}", wanted);
        enabled_types_ = wanted;
        if (wanted == 0) {
            write_stats_header();
            ring_->reset();
        }
    }
    return enabled_types_ != 0;
}

bool statistics::push_msg(const stat_record& record)
{
    const unsigned bit = (static_cast<unsigned>(record.type) - 1) % 64;
    if ((enabled_types_ >> bit & 1) == 0)
        return false;
    ring_->push_msg(record);
    return true;
}

void statistics::write_stats_header()
{
    stats_header header;
    control_name_.copy(header.control_name, sizeof header.control_name - 1);
    std::memcpy(data_section_->bytes().data(), &header, sizeof header);
}

} // namespace kestrova
