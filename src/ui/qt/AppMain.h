#pragma once
// Starts the window; returns the process exit code.
int ZOLT_RunWindow(int argc, char** argv);
