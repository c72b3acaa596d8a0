// The signals by which a terminal asks a process to stop: Ctrl-C, Ctrl-\ and the terminal going away.
#pragma once

#include <csignal>

namespace kestrova::platform {

inline sigset_t console_signal_set()
{
    sigset_t set;
    sigemptyset(&set);
    for (const int number : {SIGINT, SIGQUIT, SIGHUP})
        sigaddset(&set, number);
    return set;
}

} // namespace kestrova::platform
