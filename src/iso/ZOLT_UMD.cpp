#include <cstring>

#include "iso/ZOLT_ISO_Interface.h"
#include "iso/ZOLT_IsoMessages.h"

bool CZOLT_UMD::OpenFile(const std::filesystem::path& path, bool bCanWrite) {
    static const char kSystemId[33] = "PSP GAME                        ";
    static_assert(sizeof(kSystemId) == 33);
    if (OpenISO(path, bCanWrite)) {
        const uint8_t nVersion = m_pvd[pvd::kFileStructureVersion];
        if (nVersion != 1 && nVersion != 2) {
            ZOLT_SET_ERROR(kMsgUmdVersion);
        } else if (std::memcmp(m_pvd + pvd::kSystemId, kSystemId, 32) != 0) {
            ZOLT_SET_ERROR(kMsgNotUmd);
        } else {
            return true;
        }
    }
    CloseFile();
    return false;
}
