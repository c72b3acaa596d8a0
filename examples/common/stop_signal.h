// Ctrl-C (SIGINT) and SIGTERM end an example the way the end of its time does: its loop sees the signal, and
// it prints what it counted and writes its files before it exits. The library is not asked to handle signals.
#pragma once

namespace example {

/// From now on the first SIGINT or SIGTERM is noted and ends nothing; a second one of the same kind ends the
/// program at once. A signal that was ignored when the program started stays ignored, as a shell has it for
/// what it runs in the background. Throws std::runtime_error when the host cannot watch for them.
void note_stop_signals();

/// The signal that asked the program to stop, or 0.
int stop_signal();

} // namespace example
