/*
 * Supplies the base defaults: without an override, validation gives no answer.
 */
#include "platform/appkit/responder.hpp"

namespace vesk::appkit {

Responder::~Responder() = default;

std::optional<bool> Responder::validateMenuItem(const MenuItem&) const { return std::nullopt; }

}  // namespace vesk::appkit
