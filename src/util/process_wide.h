// Storage for the process-wide objects that start-up makes and clean-up deletes.
#pragma once

namespace kestrova {

/// The one T of the process, or the one for this Tag. It is never destroyed: an application may exit without
/// cleaning up, and the library's threads then run while the destructors of statics do.
template <typename T, typename Tag = T>
T& process_wide()
{
    static union Storage {
        Storage() : value{} {}
        ~Storage() {}
        T value;
    } storage;
    return storage.value;
}

} // namespace kestrova
