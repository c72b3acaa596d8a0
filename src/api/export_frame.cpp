#include "api/export_frame.h"

#include "core/exceptions.h"
#include "core/log.h"

#include <iostream>
#include <optional>

namespace kestrova {
namespace {

/// What a rung answers: a status for its kind of exception, after one critical line, and nothing for another.
using Caught = std::optional<kvx_status_t>;

class Rungs {
public:
    Rungs(const std::exception& error, const char* export_name) : error_{error}, export_name_{export_name} {}

    /// Catches an E, logs its text behind `prefix`, and answers `status` or else the one that it carries.
    template <typename E>
    Rungs& on(const char* prefix, Caught status = std::nullopt)
    {
        const auto* caught = status_ ? nullptr : dynamic_cast<const E*>(&error_);
        if (!caught)
            return *this;
        KV_LOG_AS(export_name_, critical, "{}{}", prefix, caught->what());
        if constexpr (std::is_base_of_v<KestrovaException, E>)
            status_ = status.value_or(caught->status());
        else
            status_ = status;
        return *this;
    }

    Rungs& on_failed_registration()
    {
        if (const auto* caught = status_ ? nullptr : dynamic_cast<const MemRegException*>(&error_)) {
            KV_LOG_AS(export_name_, critical, "failed registering memory {} length {} {} ", caught->address(),
                      caught->length(), caught->what());
            status_ = caught->status();
        }
        return *this;
    }

    /// The last rung of every ladder.
    kvx_status_t status() { return *on<std::exception>("", KVX_ERR_INTERNAL).status_; }

private:
    const std::exception& error_;
    const char* export_name_;
    Caught status_;
};

kvx_status_t climb(Ladder ladder, const std::exception& error, const char* export_name)
{
    Rungs rungs{error, export_name};
    switch (ladder) {
    case Ladder::minimal:
        break;
    case Ladder::full:
        rungs.on<std::bad_alloc>("failed allocating memory ", KVX_ERR_OUT_OF_MEMORY)
            .on<ParamException>("bad argument ")
            .on_failed_registration()
            .on<std::invalid_argument>("bad argument ", KVX_ERR_INVALID_ARGUMENT)
            .on<HwException>("bad arguments ");
        break;
    case Ladder::registration:
        rungs.on_failed_registration();
        break;
    case Ladder::media_commit:
        rungs.on<HwException>("")
            .on<KestrovaException>("", KVX_ERR_PARAM_2)
            .on<std::out_of_range>("", KVX_ERR_PARAM_2);
        if (dynamic_cast<const std::out_of_range*>(&error))
            KV_LOG_AS(export_name, error, "timeout is only supported for TPN and Audio sessions");
        break;
    case Ladder::generic_commit:
        rungs.on<HwException>("")
            .on<KestrovaException>("", KVX_ERR_PARAM_2)
            .on<std::out_of_range>("", KVX_ERR_INVALID_ARGUMENT);
        break;
    case Ladder::transmit_chunk:
        rungs.on<HwException>("");
        break;
    case Ladder::receive_chunk:
        rungs.on<ParamException>("bad argument ").on<HwException>("had a hardware issue ");
        break;
    case Ladder::parameter:
        rungs.on<ParamException>("bad argument ");
        break;
    case Ladder::versioned_address:
        rungs.on<ParamException>("Bad argument: ");
        break;
    }
    return rungs.status();
}

} // namespace

kvx_status_t status_of_current_exception(Ladder ladder, const char* export_name) noexcept
{
    try {
        throw;
    } catch (const std::exception& error) {
        return climb(ladder, error, export_name);
    } catch (...) {
        KV_LOG_AS(export_name, critical, "Unknown exception");
        return KVX_ERR_INTERNAL;
    }
}

void report_parameter(std::string_view finding) noexcept
{
    std::cerr << "Param " << finding << std::endl;
}

void report_null(const char* expression) noexcept
{
    if (verification_enabled())
        std::cerr << "Param " << expression << " can't be NULL" << std::endl;
}

kvx_status_t bad_argument(kvx_status_t status, const char* export_name) noexcept
{
    if (verification_enabled())
        KV_LOG_AS(export_name, error, "Bad argument param, ret = {}", status);
    return status;
}

} // namespace kestrova
