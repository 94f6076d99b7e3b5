#pragma once
// The program's UTF-8 texts as Qt shows them.
#include <string>

#include <QString>

#include "tool/ZOLT_MessageText.h"
#include "ui/logic/UiTexts.h"

// Widgets break lines at "\n"; the program's texts keep their "\r\n".
inline QString ZOLT_ToDisplay(const std::string& strText) { return QString::fromStdString(ZOLT_UnixLineEnds(strText)); }
