/*
 * Turns console events into an end of the statistics. The hook held by SignalHandler passes each
 * event to on_console_event(), which maps it to a bit, logs it and hands it to handle_event().
 * That function ignores unmapped events, and otherwise flushes the final statistics and sets the
 * library-wide signal flag.
 */
#include "runtime/signal_handler.h"

#include "core/library_context.h"
#include "core/log.h"
#include "platform/console_events.h"
#include "runtime/statistics_collector.h"
#include "util/process_wide.h"

#include <optional>

namespace kestrova {
namespace {

using platform::ConsoleEvent;

enum Event : uint32_t { other_event = 0, ctrl_c_event = 2, ctrl_break_event = 4, close_event = 8 };

class SignalHandler {
public:
    SignalHandler() : hook_{on_console_event} {}

private:
    static constexpr uint32_t handled_events = ctrl_c_event | ctrl_break_event | close_event;

    static uint32_t event_of(ConsoleEvent type)
    {
        switch (type) {
        case ConsoleEvent::ctrl_c:
            return ctrl_c_event;
        case ConsoleEvent::ctrl_break:
            return ctrl_break_event;
        case ConsoleEvent::close:
            return close_event;
        }
        return other_event;
    }

    static void on_console_event(ConsoleEvent type)
    {
        const uint32_t event = event_of(type);
        KV_LOG_AS("WIN32_handleFunc", debug, "Got signal {} -> {}", static_cast<uint32_t>(type), event);
        handle_event(event);
    }

    static void handle_event(uint32_t event)
    {
        // other_event is 0 and so shares no bit with the mask; events without a case above end
        // here.
        if ((event & handled_events) == 0)
            return;
        KV_LOG(debug, "handling event {}", event);
        // The flush comes first, so that whoever sees the flag set finds the flush already done.
        flush_final_stats();
        library_context().signal_received = true;
    }

    platform::ConsoleEventHook hook_;
};

} // namespace

void install_signal_handler()
{
    // Registered anew, so that it is ahead of any handler that the application has installed since.
    process_wide<std::optional<SignalHandler>>().emplace();
}

} // namespace kestrova
