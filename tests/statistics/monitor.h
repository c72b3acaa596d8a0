// A monitor that knows docs/statistics.md, and nothing of the library.
#pragma once

#include "statistics/host.h"

#include <atomic>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <vector>

namespace kestrova::test {

struct Record {
    std::vector<uint8_t> bytes;

    template <typename T>
    T at(size_t offset) const
    {
        T value;
        std::memcpy(&value, &bytes.at(offset), sizeof value);
        return value;
    }

    uint16_t type() const { return at<uint16_t>(0); }
    uint16_t stream() const { return at<uint16_t>(4); }
};

class Monitor {
public:
    static constexpr uint32_t data_size = 8388608;

    explicit Monitor(uint32_t process_id)
        : data_{open_section("Kestrova_" + std::to_string(process_id), data_size)}
    {
        if (data_)
            control_ = open_section(reinterpret_cast<const char*>(&data_[44]), header().at<uint64_t>(32));
        if (!control_)
            throw std::runtime_error{"the process has no statistics"};
    }

    std::atomic_ref<uint32_t> consumer() const { return word<uint32_t>(0); }
    std::atomic_ref<uint32_t> overflow() const { return word<uint32_t>(4); }
    std::atomic_ref<uint32_t> producer() const { return word<uint32_t>(64); }
    std::atomic_ref<uint64_t> mask() const { return word<uint64_t>(72); }

    /// There only until the first record.
    Record header() const { return copy(0, 176); }

    std::optional<Record> next()
    {
        if (const uint32_t restart = overflow().exchange(0); restart != 0)
            consumer() = restart;
        const uint32_t position = consumer();
        if (position == producer())
            return std::nullopt;
        const auto length = copy(position, 4).at<uint16_t>(2);
        consumer() = (position + length) % data_size;
        return copy(position, length);
    }

private:
    template <typename T>
    std::atomic_ref<T> word(size_t offset) const
    {
        return std::atomic_ref<T>{*reinterpret_cast<T*>(&control_[static_cast<ptrdiff_t>(offset)])};
    }

    Record copy(uint32_t position, uint32_t length) const
    {
        Record record{std::vector<uint8_t>(length)};
        for (uint8_t& byte : record.bytes)
            byte = data_[position++ % data_size];
        return record;
    }

    std::shared_ptr<uint8_t[]> data_;
    std::shared_ptr<uint8_t[]> control_;
};

} // namespace kestrova::test
