// The transport interface that a send queue sends through.
#pragma once

#include "adapter/command.h"
#include "adapter/object.h"
#include "adapter/resources.h"

namespace nibx {

class Tis final : public Object {
public:
    static constexpr Kind object_kind = Kind::tis;

    Tis(Port& port, const Command& command);

    static void query(Port& port, Command& command);

private:
    Ref<TransportDomain> transport_domain_;
    /// Optional.
    Ref<ProtectionDomain> protection_domain_;
};

} // namespace nibx
