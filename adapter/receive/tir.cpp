/*
 * Ties a TIR to one receive queue and one transport domain for as long as it exists, and answers
 * its query from the kept create command.
 */
#include "adapter/receive/tir.h"

#include "adapter/port.h"

namespace nibx {
namespace {

namespace tir_field {
constexpr Field number{.byte = 8, .high = 23, .low = 0};
constexpr Field dispatch_type{.byte = 36, .high = 31, .low = 28};
constexpr Field queue{.byte = 60, .high = 23, .low = 0};
constexpr Field transport_domain{.byte = 68, .high = 23, .low = 0};
} // namespace tir_field

constexpr uint32_t direct_dispatch = 0;

} // namespace

Tir::Tir(Port& port, const Command& command)
    : Object{object_kind},
      queue_{port.objects().hold<ReceiveQueue>(command.get(tir_field::queue))},
      domain_{port.objects().hold<TransportDomain>(command.get(tir_field::transport_domain))},
      context_{command}
{
    require(command.get(tir_field::dispatch_type) == direct_dispatch, "a TIR delivers to one queue only");
}

void Tir::query(Port& port, Command& command)
{
    // Nothing in a TIR changes after creation, so, unlike in ReceiveQueue::query, no field is
    // written over the kept bytes.
    port.objects().get<Tir>(command.get(tir_field::number)).context_.reply(command);
}

} // namespace nibx
