/*
 * Gives the authorizer interface its virtual destructor, for deletion through the base.
 */
#include "web/passkey_authorizer.hpp"

namespace vesk {

PasskeyAuthorizer::~PasskeyAuthorizer() = default;

}  // namespace vesk
