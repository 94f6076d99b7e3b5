// The window's entry, the one symbol of the module the program loads when it starts without
// arguments (see main.cpp).
#include "ui/qt/AppMain.h"

extern "C" __attribute__((visibility("default"))) int ZOLT_WindowMain(int argc, char** argv) {
    return ZOLT_RunWindow(argc, argv);
}
