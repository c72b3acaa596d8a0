// Buffers of device commands and their replies, written and read through named fields.
#pragma once

#include "util/field.h"

#include <array>
#include <cstdint>
#include <vector>

namespace qlam {

using kestrova::Field;
using kestrova::Field64;

enum class Opcode : uint16_t {
    query_hca_cap = 0x0100,
    create_mkey = 0x0200,
    create_cq = 0x0400,
    alloc_transport_domain = 0x0816,
    create_tir = 0x0900,
    query_tir = 0x0903,
    create_sq = 0x0904,
    modify_sq = 0x0905,
    query_sq = 0x0907,
    create_rq = 0x0908,
    modify_rq = 0x0909,
    query_rq = 0x090b,
    create_tis = 0x0912,
    query_tis = 0x0915,
    create_flow_table = 0x0930,
    query_flow_table = 0x0932,
    create_flow_group = 0x0933,
    set_flow_table_entry = 0x0936,
    alloc_packet_reformat_context = 0x093d,
    alloc_modify_header_context = 0x0940,
    create_general_object = 0x0a00,
    query_general_object = 0x0a02,
};

/// What every command and every reply begins with.
namespace header {
constexpr size_t size = 16;

constexpr Field opcode{0, 31, 16};
constexpr Field op_mod{4, 15, 0};

constexpr Field reply_status{0, 31, 24};
constexpr Field syndrome{4};

/// The object that a command names, or that a create command made.
constexpr Field object_id{8, 23, 0};
/// The same for the kinds of object whose ids take the whole word.
constexpr Field wide_object_id{8};
} // namespace header

/// Zeroed bytes in one of the adapter's formats.
template <typename Bytes>
class FieldBuffer : public Bytes {
public:
    using Bytes::Bytes;

    /// Takes numbers, flags and enumerators. Bits that do not fit the field are dropped.
    template <typename Value>
    void set(Field field, Value value)
    {
        kestrova::set_field(*this, field, static_cast<uint32_t>(value));
    }

    void set(Field64 field, uint64_t value) { kestrova::set_field(*this, field, value); }

    uint32_t get(Field field) const { return kestrova::get_field(*this, field); }
    uint64_t get(Field64 field) const { return kestrova::get_field(*this, field); }
};

template <size_t Size>
struct Block : FieldBuffer<std::array<uint8_t, Size>> {
    Block() { this->fill(0); }
};

template <size_t Size = header::size>
using Reply = Block<Size>;

template <size_t Size = header::size>
struct Command : Block<Size> {
    explicit Command(Opcode opcode) { this->set(header::opcode, opcode); }
};

/// A command whose length depends on what it carries.
struct LongCommand : FieldBuffer<std::vector<uint8_t>> {
    /// Replaces the content with `length` bytes that are zero but for the opcode. False when out of memory.
    [[nodiscard]] bool start(Opcode opcode, size_t length);
};

} // namespace qlam
