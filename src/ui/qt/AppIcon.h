#pragma once
#include <QIcon>

// The program icon, drawn rather than shipped: a disc with the letter Z.
QIcon ZOLT_AppIcon();
