// What the control plane's tests need whichever driver they are bound to.
#pragma once

#include "control_plane/qlam.h"
#include "control_plane/trace.h"

#include <gmock/gmock.h>

#include <ostream>
#include <sstream>

#define ASSERT_OK(expression) ASSERT_EQ(expression, qlam::status::ok)
#define EXPECT_OK(expression) EXPECT_EQ(expression, qlam::status::ok)

namespace qlam {

inline void PrintTo(status value, std::ostream* out)
{
    *out << "status " << to_int(value);
}

inline uint32_t id_of(const obj& object)
{
    uint32_t id = 0;
    EXPECT_OK(object.get_id(id));
    return id;
}

/// Opens the first adapter of a fresh device list.
inline status open_first_adapter(std::unique_ptr<adapter>& out)
{
    provider::forget_devices();
    provider* source = nullptr;
    if (const status ret = provider::acquire(source); ret != status::ok)
        return ret;

    size_t count = 0;
    source->list_adapters(nullptr, count);
    std::vector<adapter_entry> entries(count);
    if (const status ret = source->list_adapters(entries.data(), count); ret != status::ok)
        return ret;
    return source->open_adapter_by_id(entries.front().id, out);
}

constexpr int errors_only = 2;
constexpr int warnings_too = 3;
constexpr int everything = 5;

/// The trace lines that `action` writes at a trace level.
template <typename Action>
std::vector<std::string> traces_of(int level, Action action)
{
    const int previous = g_trace_level.exchange(level);
    testing::internal::CaptureStderr();
    action();
    std::istringstream text{testing::internal::GetCapturedStderr()};
    g_trace_level = previous;

    std::vector<std::string> lines;
    for (std::string line; std::getline(text, line);)
        lines.push_back(line);
    return lines;
}

} // namespace qlam
