#pragma once
// Qt's own file dialog in the window's language and with room for its columns: the file
// system model words sizes and dates after the system's locale and names folders in English
// whatever translation is loaded, so a thin proxy words them in Chinese.
class QFileDialog;

void ZOLT_FitFileDialog(QFileDialog& dlg);
