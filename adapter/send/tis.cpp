/*
 * Reads the context of a create command into references to a transport domain and, where one is
 * named, a protection domain, and writes their numbers back for a query. The fields are placed
 * relative to the context: transport_domain is at byte 32 + 36 = 68 of the create command, but at
 * 16 + 36 = 52 of the reply.
 */
#include "adapter/send/tis.h"

#include "adapter/port.h"

namespace nibx {
namespace {

/// Within the context, which the create command and the query's reply hold at different places.
constexpr Field tls_enabled{.byte = 0, .high = 30, .low = 30};
constexpr Field transport_domain{.byte = 36, .high = 23, .low = 0};
constexpr Field protection_domain{.byte = 44, .high = 23, .low = 0};
constexpr size_t create_context = 32;
constexpr size_t reply_context = 16;

constexpr Field queried_number{.byte = 8, .high = 23, .low = 0};

} // namespace

Tis::Tis(Port& port, const Command& command)
    : Object{object_kind},
      transport_domain_{
          port.objects().hold<TransportDomain>(command.get(transport_domain.at(create_context)))}
{
    require(command.get(tls_enabled.at(create_context)) == 0, "the adapter has no TLS");
    // Number 0 names no protection domain: the reference stays empty, and query() then leaves that
    // field alone.
    if (const uint32_t domain = command.get(protection_domain.at(create_context)); domain != 0)
        protection_domain_ = port.objects().hold<ProtectionDomain>(domain);
}

void Tis::query(Port& port, Command& command)
{
    const Tis& tis = port.objects().get<Tis>(command.get(queried_number));
    command.reply(transport_domain.at(reply_context), tis.transport_domain_->number());
    if (tis.protection_domain_)
        command.reply(protection_domain.at(reply_context), tis.protection_domain_->number());
}

} // namespace nibx
