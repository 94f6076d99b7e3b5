#pragma once
#include <QIcon>
#include <QPixmap>

// The program icon, drawn rather than shipped: a disc with the letter Z.
QIcon ZOLT_AppIcon();
// The same drawing at any size (the packages' icon theme wants up to 256 pixels).
QPixmap ZOLT_AppIconPixmap(int nSize);
