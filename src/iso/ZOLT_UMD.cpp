#include <cstring>

#include "iso/ZOLT_ISO_Interface.h"
#include "iso/ZOLT_IsoMessages.h"

// Any valid volume opens; the identity rule decides whether it is a UMD. One that is not is
// read like any other and takes no writes (WriteRefusal names the rule it fails).
bool CZOLT_UMD::OpenFile(const std::filesystem::path& path, bool bCanWrite) {
    static const char kSystemId[33] = "PSP GAME                        ";
    static_assert(sizeof(kSystemId) == 33);
    if (!OpenISO(path, bCanWrite)) {
        CloseFile();
        return false;
    }
    const uint8_t nVersion = m_pvd[pvd::kFileStructureVersion];
    // The version test comes first, so an image that fails both is named by it.
    if (nVersion != 1 && nVersion != 2)
        m_strNotUmd = GetMsg(kMsgUmdVersion);
    else if (std::memcmp(m_pvd + pvd::kSystemId, kSystemId, 32) != 0)
        m_strNotUmd = GetMsg(kMsgNotUmd);
    return true;
}
