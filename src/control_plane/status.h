// The result of every control-plane operation.
#pragma once

namespace qlam {

enum class status : int {
    ok = 0,
    not_supported = -1,
    no_device = -3,
    no_memory = -4,
    out_of_range = -5, ///< Also: the caller's array is too small, or a size is zero.
    invalid_id = -6,   ///< The object has no device object.
    no_context = -7,   ///< Also: the initialisation segment or an event wait could not be had.
    invalid_param = -8,
    create_failed = -9,
    modify_failed = -10,
    query_failed = -11,
    umem_failed = -12, ///< Memory could not be registered.
    uar_failed = -13,  ///< No doorbell page could be had.
    not_applied = -14, ///< Something that the operation builds on was not created yet.
};

constexpr int to_int(status value)
{
    return static_cast<int>(value);
}

/// Found by fmt, so that a status is logged as its number.
constexpr int format_as(status value)
{
    return to_int(value);
}

} // namespace qlam
