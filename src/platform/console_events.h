// Ctrl-C and its relatives.
#pragma once

#include <cstdint>

namespace kestrova::platform {

/// Numbered as Windows numbers them, which has more. On Linux they are SIGINT, SIGQUIT and SIGHUP.
enum class ConsoleEvent : uint32_t { ctrl_c, ctrl_break, close };

using ConsoleReaction = void (*)(ConsoleEvent event);

/// While one of these lives (there is one at a time), each console event calls the reaction on a thread of
/// its own. The event is not consumed: the application's handler, or the default action, follows.
class ConsoleEventHook {
public:
    explicit ConsoleEventHook(ConsoleReaction reaction);
    ConsoleEventHook(const ConsoleEventHook&) = delete;
    ConsoleEventHook& operator=(const ConsoleEventHook&) = delete;
    ~ConsoleEventHook();
};

} // namespace kestrova::platform
