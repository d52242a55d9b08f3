#pragma once

#include <string_view>

// The extension's one logger: every line goes to the system log (ident
// "com.velmora.app.FileProvider", category "ext", error level) and to standard error, which
// the application and the tests read. Safe from any thread; the message is never a format.
void fpLog(std::string_view message);
