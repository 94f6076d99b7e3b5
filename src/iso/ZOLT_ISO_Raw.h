#pragma once
// Bottom of the image chain: owns the image file, recognises how its sectors are stored
// (bare 2048-byte, raw 2352-byte Mode 1 or Mode 2 Form 1) and offers every layer above the
// 2048 user bytes of sector N. Also holds the error record and the message table.
#include <cstdarg>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "file/ZOLT_File.h"
#include "iso/ZOLT_IsoLayout.h"

class CZOLT_ISO_Raw {
public:
    static constexpr uint32_t kMsgCount = 50;

    CZOLT_ISO_Raw();
    virtual ~CZOLT_ISO_Raw();
    CZOLT_ISO_Raw(const CZOLT_ISO_Raw&) = delete;
    CZOLT_ISO_Raw& operator=(const CZOLT_ISO_Raw&) = delete;
    virtual bool IsOpen();

    [[nodiscard]] bool OpenRaw(const std::filesystem::path& path, bool bCanWrite);
    [[nodiscard]] bool ReadRawSector(int32_t nLba, void* pBuf);
    [[nodiscard]] bool ReadSector(int32_t nLba, void* pBuf);
    [[nodiscard]] bool WriteSector(const void* pBuf, int32_t nLba);
    [[nodiscard]] bool WriteRawSector(int32_t nLba, void* pRawBuf);

    // Runs of consecutive sectors in one transfer: the same bytes as sector-by-sector calls.
    [[nodiscard]] bool ReadSectors(int32_t nLba, uint32_t nCount, void* pBuf);
    [[nodiscard]] bool WriteSectors(const void* pBuf, int32_t nLba, uint32_t nCount);
    // User data of a sector through a small cache for directory scans; null on a read failure.
    // Valid until the next call on this object. Writes keep the cache current.
    const uint8_t* PeekSector(int32_t nLba);

    std::string GetMsg(uint32_t uIndex) const;
    // Whether the image file really is open for writing (opening falls back to read-only).
    bool CanWriteImage() { return m_File.IsOpen() && m_File.CanWrite(); }
    int64_t SectorCountOnDisk();

    CZOLT_File m_File;
    int32_t m_nSectorMode = 0;
    int32_t m_nSectorSize = 0;
    int32_t m_nDataOffset = 0;
    const char* const* m_pMsgTable;
    uint32_t m_nMsgCount;
    std::string m_strLastError;

    // All image I/O goes through this; it is &m_File unless a test puts a failing file in front.
    CZOLT_xFile* m_pIo = &m_File;

protected:
    // The error record: "file: ...\r\nline: ...\r\n" then message uIndex formatted with the values.
    void SetErrorMsg(const char* pFile, int nLine, uint32_t uIndex, ...);
    void SetErrorText(const char* pFile, int nLine, const std::string& strMsg);
    void DropSectorCache();

private:
    bool ReadStored(int64_t nPos, void* pBuf, uint32_t uSize);
    bool WriteStored(int64_t nPos, const void* pBuf, uint32_t uSize);
    void UpdateCache(int32_t nLba, const uint8_t* pUserData);

    std::unordered_map<int32_t, std::unique_ptr<uint8_t[]>> m_Cache;
    std::vector<uint8_t> m_IoBuf;
};

// Records message idx (with its printf values) at the calling line.
#define ZOLT_SET_ERROR(idx, ...) SetErrorMsg(__FILE__, __LINE__, (idx)__VA_OPT__(, ) __VA_ARGS__)
