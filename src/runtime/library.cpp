#include "runtime/library.h"

#include "core/clock.h"
#include "core/event_handler_manager.h"
#include "core/format_text.h"
#include "core/library_context.h"
#include "core/log.h"
#include "core/logger.h"
#include "core/options.h"
#include "device/device_collection.h"
#include "device/platform_services.h"
#include "device/windows/kestrova_win.h"
#include "platform/environment.h"
#include "platform/socket_layer.h"
#include "runtime/gpu.h"
#include "runtime/registries.h"
#include "runtime/signal_handler.h"
#include "runtime/statistics_collector.h"
#include "steering/device_resource_collection.h"
#include "util/process_wide.h"

#include <kestrova/library.h>

#include <iostream>
#include <mutex>

namespace kestrova {
namespace {

std::mutex init_mutex;

std::optional<platform::SocketLayer>& socket_layer()
{
    return process_wide<std::optional<platform::SocketLayer>>();
}

std::unique_ptr<KestrovaBase>& platform_object()
{
    return process_wide<std::unique_ptr<KestrovaBase>>();
}

kvx_status_t os_open_library()
{
    if (!socket_layer().emplace().is_started()) {
        socket_layer().reset();
        return KVX_ERR_SOCKET_STARTUP;
    }
    enable_lock_memory_privilege();
    platform_object() = std::make_unique<kestrova_win>();
    return KVX_OK;
}

kvx_status_t os_close_library()
{
    if (!socket_layer()) {
        KV_LOG(critical, "No ctx to cleanup successfully");
        return KVX_ERR_NOT_STARTED;
    }
    platform_object().reset();
    socket_layer().reset();
    return KVX_OK;
}

void start_high_priority_thread(const std::optional<CpuMask>& cpu_mask)
{
    auto manager = std::make_shared<EventHandlerManagerHigh>();
    manager->start_thread(cpu_mask ? &*cpu_mask : nullptr);
    set_high_priority_manager(std::move(manager));
}

void init_globals(const StartupRequest& request)
{
    set_library_clock(std::make_shared<SysClock>());
    read_library_options();
    set_device_collection(std::make_shared<DeviceCollection>());
    if (request.handle_signals)
        install_signal_handler();
    create_registries();
    set_device_resources(std::make_shared<DeviceResourceCollection>());
    start_high_priority_thread(request.cpu_mask);
    create_statistics_collector();
    KV_LOG(debug, "Time now is {}", library_clock()->now());
}

kvx_status_t run_start_up_steps(const StartupRequest& request)
{
    if (const kvx_status_t status = init_logger_from_env(); status != KVX_OK)
        return status;
    library_context().library_state = LibraryState::logger_up;
    KV_LOG_AS("kvx_init", info, "starting Kestrova: SDK version {}", version_text());

    if (const kvx_status_t status = os_open_library(); status != KVX_OK)
        return status;
    init_globals(request);
    if (const kvx_status_t status = platform_object()->init(); status != KVX_OK)
        return status;
    start_statistics();
    return gvra_enable_etbl();
}

/// Also undoes a start-up that got only part of the way.
kvx_status_t run_clean_up_steps()
{
    if (library_context().library_state >= LibraryState::logger_up)
        KV_LOG_AS("kvx_cleanup", info, "Cleanup called");
    else
        std::cout << "Cleanup called" << std::endl;

    stop_statistics();
    set_device_resources(nullptr);
    delete_registries();
    set_low_priority_manager(nullptr);
    set_high_priority_manager(nullptr);
    set_library_clock(nullptr);
    set_device_collection(nullptr);
    const kvx_status_t status = os_close_library();
    set_logger(nullptr);
    library_context().library_state = LibraryState::not_started;
    return status;
}

} // namespace

const char* version_text()
{
    static const std::string text =
        format_text("{}.{}.{}", KVX_VERSION_MAJOR, KVX_VERSION_MINOR, KVX_VERSION_PATCH);
    return text.c_str();
}

kvx_status_t start_library(const StartupRequest& request, kvx_status_t (*status_of_exception)())
{
    const std::lock_guard guard{init_mutex};
    LibraryContext& context = library_context();
    if (context.library_state == LibraryState::ready) {
        KV_LOG_AS("kvx_init", debug, "library already initialized");
        return KVX_OK;
    }
    context.process_id = platform::current_process_id();
    context.library_state = LibraryState::starting;

    kvx_status_t status = KVX_OK;
    try {
        status = run_start_up_steps(request);
    } catch (...) {
        status = status_of_exception();
    }
    if (status == KVX_OK)
        context.library_state = LibraryState::ready;
    else
        run_clean_up_steps();
    return status;
}

kvx_status_t clean_up_library()
{
    const std::lock_guard guard{init_mutex};
    if (library_context().library_state == LibraryState::not_started)
        return KVX_ERR_NOT_STARTED;
    if (is_any_session_active())
        return KVX_ERR_BUSY;
    return run_clean_up_steps();
}

} // namespace kestrova
