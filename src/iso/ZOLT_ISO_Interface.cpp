/*
 * Closes the image for both disc kinds, dropping cached sectors that would outlive it.
 */
#include "iso/ZOLT_ISO_Interface.h"

void CZOLT_ISO_Interface::CloseFile() {
    LbaFreeAll();
    m_File.Close();
    DropSectorCache();
}
