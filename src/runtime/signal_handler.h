// The library's reaction to Ctrl-C, Ctrl-Break and the closing of the console.
#pragma once

namespace kestrova {

/// From now on, and beyond clean-up, a console signal ends the statistics and sets `signal_received`.
void install_signal_handler();

} // namespace kestrova
