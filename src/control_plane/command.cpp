#include "control_plane/command.h"

#include "control_plane/allocation.h"

namespace qlam {

bool LongCommand::start(Opcode opcode, size_t length)
{
    if (!try_allocating([&] { assign(length, 0); }))
        return false;
    set(header::opcode, opcode);
    return true;
}

} // namespace qlam
