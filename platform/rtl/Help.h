// Where the application's help requests go. F1 on a control and the help calls of the forms ask
// for a help context; a help system (the HTML help hook) takes the requests while it is installed.
#pragma once

#include <functional>

namespace rtl {

using HelpHandler = std::function<bool(int context)>;

// Installs handler and returns the one it replaces, so that an uninstall can put that back.
HelpHandler SetHelpHandler(HelpHandler handler);
// Passes the request to the installed handler; false when none is installed.
bool InvokeHelp(int context);

} // namespace rtl
