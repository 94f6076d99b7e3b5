#pragma once
// Starts the Win32 window; returns the process exit code.
int ZOLT_RunWin32Window();
