#pragma once
// What the console mode and the commands do differently on each platform; the halves are
// ConsolePlatform_posix.cpp and ConsolePlatform_win.cpp.

// The import mode's synopsis and examples, with disk paths in the platform's own form.
const char* ZOLT_ImportUsageLines();
// Whether standard error is a terminal or console a person watches (for the progress line).
bool ZOLT_StderrIsTerminal();
