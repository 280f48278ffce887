/*
 * Gives the handler interface's virtual destructor its out-of-line definition.
 */
#include "platform/web/script_message.hpp"

namespace vesk {

ScriptMessageHandlerWithReply::~ScriptMessageHandlerWithReply() = default;

}  // namespace vesk
