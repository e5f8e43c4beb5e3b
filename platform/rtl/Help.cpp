/*
 * One help handler is kept in a function-local static. InvokeHelp calls a copy of it, so a handler
 * replaced while it runs stays alive until it returns.
 */
#include "Help.h"

namespace rtl {

namespace {
HelpHandler &current()
{
    static HelpHandler handler;
    return handler;
}
} // namespace

HelpHandler SetHelpHandler(HelpHandler handler)
{
    HelpHandler previous = std::move(current());
    current() = std::move(handler);
    return previous;
}

bool InvokeHelp(int context)
{
    const HelpHandler handler = current();
    return handler ? handler(context) : false;
}

} // namespace rtl
