// How many strides a receive stream gets, how large they are, and so how much memory it needs.
#pragma once

#include <kestrova/kestrova.h>

#include <cstdint>

namespace kestrova {

/// The range of strides that a striding receive queue accepts.
constexpr uint32_t min_device_stride = 64;
constexpr uint32_t max_device_stride = 8192;

struct WqeGeometry {
    uint32_t wqe_count = 0;
    /// 0 for a single WQE of no elements, or of more than 32 bits can count after rounding.
    uint32_t strides_per_wqe = 0;

    uint32_t strides() const { return wqe_count * strides_per_wqe; }
};

/// A placement stream has a single WQE.
WqeGeometry wqe_geometry(uint32_t elements, bool single_wqe);

/// The stride of a striding queue for packets of `size` bytes: a power of two within the queue's range.
uint16_t striding_stride(uint32_t size);

/// Works out the sizes of a stream's memory, and writes the strides into the blocks of `attr`. Without a
/// `header_size` the headers are counted into the payload. A `network_header_length` of 0 is looked up.
kvx_status_t calc_buffer_size(uint32_t rx_type, const in_addr& local_ip, kvx_in_buffer_attr& attr,
                              uint64_t* payload_size, uint64_t* header_size, uint16_t network_header_length,
                              bool single_wqe);

} // namespace kestrova
