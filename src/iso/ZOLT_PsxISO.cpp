/*
 * Accepts an image only if its descriptor's file structure version is 1, and closes it otherwise.
 */
#include "iso/ZOLT_ISO_Interface.h"
#include "iso/ZOLT_IsoMessages.h"

bool CZOLT_PsxISO::OpenFile(const std::filesystem::path& path, bool bCanWrite) {
    if (OpenISO(path, bCanWrite)) {
        if (m_pvd[pvd::kFileStructureVersion] == 1) return true;
        ZOLT_SET_ERROR(kMsgPsxVersion);
    }
    CloseFile();
    return false;
}
