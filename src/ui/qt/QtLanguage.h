#pragma once
// Qt's own dialogs and buttons (file dialogs, message box buttons, the overwrite question)
// speak the window's language: Chinese.
class QCoreApplication;

// Installs Qt's Chinese translations (qtbase_zh_CN) into the application; false when they are
// not installed on this machine (Qt's texts then stay English).
bool ZOLT_LoadQtChinese(QCoreApplication& app);
