#include "iso/ZOLT_ISO_Raw.h"

#include <cstdio>
#include <cstring>
#include <system_error>

#include "iso/ZOLT_SectorCodes.h"

namespace {

// The image core's only texts; the layers above name them by index.
constexpr const char* kMsgTable[CZOLT_ISO_Raw::kMsgCount] = {
    "读取ISO信息失败",  // 0
    "未知的 2352 Mode",  // 1
    "创建LBA分配表失败",  // 2
    "设置LBA保留区失败",  // 3
    "分配 根目录LBA失败",  // 4
    "不是 CD001",  // 5
    "不支持的 卷描述 %d.%d",  // 6
    "逻辑块大小数不同",  // 7
    "逻辑块Size不为 2048 , (%d)",  // 8
    "根目录 size 错误",  // 9
    "LBA大小总数不同",  // 10
    "LBAPathTableSize大小不同",  // 11
    "v6大小不同",  // 12
    "根目录校验失败",  // 13
    "不支持的子ISO系统(ISO9660)",  // 14
    "不支持的子ISO系统(JOLIET)",  // 15
    "不支持的子ISO系统(未知)",  // 16
    "参数错误",  // 17
    "参数错误 nLbaIndex(%d) >= nLbaCount(%d)",  // 18
    "参数错误 a_ParentDirEnt.size_le = %08X , nLbaOffset = %d , (2048-DEF_FN_make_DirLen(0)) = %d",  // 19
    "读数据出错",  // 20
    "错误的目录项,文件名长度错误",  // 21
    "错误的目录项,目录项校验错误",  // 22
    "参数错误,错误的DirEnt",  // 23
    "不是DirEnt(1)",  // 24
    "不是DirEnt(2)",  // 25
    "申请LBA失败",  // 26
    "不能查找空文件名",  // 27
    "没找到文件",  // 28
    "dir预定长度超过250",  // 29
    "dir实际长度 != 预定长度",  // 30
    "文件长度不足",  // 31
    "读取数据错误",  // 32
    "输出数据错误",  // 33
    "预定长度超过250",  // 34
    "不能写目录",  // 35
    "创建目录失败,已存在同名文件",  // 36
    "目录项长度 与 预定长度不符",  // 37
    "释放LBA失败",  // 38
    "ISO空间不足,尝试扩容ISO失败",  // 39
    "释放LBA失败,这不可能",  // 40
    "申请LBA失败,这不可能,怎么会这样",  // 41
    "当前LAB块不足以容得下写入的数据，你可以先写偏移0，扩大文件后再写偏移",  // 42
    "添加文件只能从偏移 0 开始",  // 43
    "目录空间不足",  // 44
    "写文件失败",  // 45
    "读文件失败",  // 46
    "文件结构版本不为 1",  // 47
    "此ISO不是UMD",  // 48
    "文件结构版本不为 2 or 1",  // 49
};

constexpr uint32_t kIoChunk = 1u << 20;  // most bytes one bulk transfer moves
constexpr size_t kCacheMax = 4096;       // sectors kept for directory scans (8 MiB)

bool HasSync(const uint8_t* p) { return std::memcmp(p, rawsec::kSyncPattern, sizeof rawsec::kSyncPattern) == 0; }

}  // namespace

CZOLT_ISO_Raw::CZOLT_ISO_Raw() : m_pMsgTable(kMsgTable), m_nMsgCount(kMsgCount) {}

CZOLT_ISO_Raw::~CZOLT_ISO_Raw() { m_File.Close(); }

bool CZOLT_ISO_Raw::IsOpen() { return m_File.IsOpen(); }

bool CZOLT_ISO_Raw::OpenRaw(const std::filesystem::path& path, bool bCanWrite) {
    m_File.Close();
    DropSectorCache();
    // Read-write first when asked; an image that cannot be written still opens for reading.
    bool bOpen = m_File.OpenFile(path, bCanWrite ? 3 : 1, 3, true);
    if (!bOpen && bCanWrite) bOpen = m_File.OpenFile(path, 1, 3, true);
    if (!bOpen) {
        SetErrorText(__FILE__, __LINE__, std::system_category().message(m_File.LastOpenErrno()));
        return false;
    }
    // A refused image leaves the object closed with no sector format.
    auto refuse = [this] {
        m_File.Close();
        m_nSectorMode = m_nSectorSize = m_nDataOffset = 0;
        return false;
    };
    uint8_t sector[zolt::kRawSectorSize];
    if (!ReadStored(0, sector, zolt::kRawSectorSize)) {
        ZOLT_SET_ERROR(0);
        return refuse();
    }
    // Sector 0 decides the size; sector 16 (the volume descriptor) decides the mode.
    m_nSectorSize = HasSync(sector) ? zolt::kRawSectorSize : zolt::kSectorData;
    if (!ReadStored(int64_t(pvd::kPvdLba) * m_nSectorSize, sector, uint32_t(m_nSectorSize))) {
        ZOLT_SET_ERROR(0);
        return refuse();
    }
    if (m_nSectorSize == zolt::kSectorData) {
        m_nSectorMode = 0;
        m_nDataOffset = 0;
    } else if (sector[rawsec::kMode] == 1) {
        m_nSectorMode = 1;
        m_nDataOffset = rawsec::kMode1Data;
    } else if (sector[rawsec::kMode] == 2) {
        m_nSectorMode = 2;
        m_nDataOffset = rawsec::kMode2Data;
    } else {
        ZOLT_SET_ERROR(1);
        return refuse();
    }
    return true;
}

bool CZOLT_ISO_Raw::ReadRawSector(int32_t nLba, void* pBuf) {
    if (!pBuf || nLba < 0 || m_nSectorSize <= 0) return false;
    return ReadStored(int64_t(nLba) * m_nSectorSize, pBuf, uint32_t(m_nSectorSize));
}

bool CZOLT_ISO_Raw::ReadSector(int32_t nLba, void* pBuf) {
    if (!pBuf) return false;
    uint8_t raw[zolt::kRawSectorSize];
    if (!ReadRawSector(nLba, raw)) return false;
    std::memcpy(pBuf, raw + m_nDataOffset, zolt::kSectorData);
    return true;
}

bool CZOLT_ISO_Raw::WriteSector(const void* pBuf, int32_t nLba) {
    if (!pBuf || !m_pIo->IsOpen()) return false;
    uint8_t raw[zolt::kRawSectorSize] = {};
    std::memcpy(raw + m_nDataOffset, pBuf, zolt::kSectorData);
    return WriteRawSector(nLba, raw);
}

// Raw modes get sync, header, EDC and parity built around the user data in pRawBuf (in place).
bool CZOLT_ISO_Raw::WriteRawSector(int32_t nLba, void* pRawBuf) {
    if (!pRawBuf || nLba < 0 || m_nSectorSize <= 0) return false;
    if (m_nSectorMode < 0 || m_nSectorMode > 2) return false;
    auto* raw = static_cast<uint8_t*>(pRawBuf);
    if (m_nSectorMode != 0) zolt::BuildRawSector(raw, nLba, m_nSectorMode);
    const bool bOk = WriteStored(int64_t(nLba) * m_nSectorSize, raw, uint32_t(m_nSectorSize));
    if (bOk)
        UpdateCache(nLba, raw + m_nDataOffset);
    else
        m_Cache.erase(nLba);  // what reached the disc is unknown
    return bOk;
}

bool CZOLT_ISO_Raw::ReadSectors(int32_t nLba, uint32_t nCount, void* pBuf) {
    if (!pBuf || nLba < 0 || m_nSectorSize <= 0 || int64_t(nLba) + nCount - 1 > INT32_MAX) return false;
    auto* out = static_cast<uint8_t*>(pBuf);
    const uint32_t nPer = kIoChunk / uint32_t(m_nSectorSize);
    while (nCount) {
        const uint32_t n = nCount < nPer ? nCount : nPer;
        const int64_t nPos = int64_t(nLba) * m_nSectorSize;
        if (m_nSectorMode == 0) {
            if (!ReadStored(nPos, out, n * zolt::kSectorData)) return false;
        } else {
            m_IoBuf.resize(size_t(n) * size_t(m_nSectorSize));
            if (!ReadStored(nPos, m_IoBuf.data(), n * uint32_t(m_nSectorSize))) return false;
            for (uint32_t i = 0; i < n; ++i)
                std::memcpy(out + size_t(i) * zolt::kSectorData,
                            m_IoBuf.data() + size_t(i) * size_t(m_nSectorSize) + size_t(m_nDataOffset),
                            zolt::kSectorData);
        }
        out += size_t(n) * zolt::kSectorData;
        nLba += int32_t(n);
        nCount -= n;
    }
    return true;
}

bool CZOLT_ISO_Raw::WriteSectors(const void* pBuf, int32_t nLba, uint32_t nCount) {
    if (!pBuf || nLba < 0 || m_nSectorSize <= 0 || !m_pIo->IsOpen() || int64_t(nLba) + nCount - 1 > INT32_MAX)
        return false;
    if (m_nSectorMode < 0 || m_nSectorMode > 2) return false;
    const auto* in = static_cast<const uint8_t*>(pBuf);
    const uint32_t nPer = kIoChunk / uint32_t(m_nSectorSize);
    while (nCount) {
        const uint32_t n = nCount < nPer ? nCount : nPer;
        const int64_t nPos = int64_t(nLba) * m_nSectorSize;
        bool bOk;
        if (m_nSectorMode == 0) {
            bOk = WriteStored(nPos, in, n * zolt::kSectorData);
        } else {
            m_IoBuf.assign(size_t(n) * size_t(m_nSectorSize), 0);
            for (uint32_t i = 0; i < n; ++i) {
                uint8_t* raw = m_IoBuf.data() + size_t(i) * size_t(m_nSectorSize);
                std::memcpy(raw + m_nDataOffset, in + size_t(i) * zolt::kSectorData, zolt::kSectorData);
                zolt::BuildRawSector(raw, nLba + int32_t(i), m_nSectorMode);
            }
            bOk = WriteStored(nPos, m_IoBuf.data(), n * uint32_t(m_nSectorSize));
        }
        for (uint32_t i = 0; i < n; ++i) {
            if (bOk)
                UpdateCache(nLba + int32_t(i), in + size_t(i) * zolt::kSectorData);
            else
                m_Cache.erase(nLba + int32_t(i));
        }
        if (!bOk) return false;
        in += size_t(n) * zolt::kSectorData;
        nLba += int32_t(n);
        nCount -= n;
    }
    return true;
}

const uint8_t* CZOLT_ISO_Raw::PeekSector(int32_t nLba) {
    if (auto it = m_Cache.find(nLba); it != m_Cache.end()) return it->second.get();
    auto data = std::make_unique<uint8_t[]>(zolt::kSectorData);
    if (!ReadSector(nLba, data.get())) return nullptr;
    if (m_Cache.size() >= kCacheMax) m_Cache.clear();
    return m_Cache.emplace(nLba, std::move(data)).first->second.get();
}

std::string CZOLT_ISO_Raw::GetMsg(uint32_t uIndex) const {
    if (uIndex >= m_nMsgCount || !m_pMsgTable || !m_pMsgTable[uIndex]) return "<NoString>";
    return m_pMsgTable[uIndex];
}

int64_t CZOLT_ISO_Raw::SectorCountOnDisk() {
    if (m_nSectorSize <= 0 || !m_pIo->IsOpen()) return 0;
    const int64_t nSize = m_pIo->GetFileSize();
    return nSize < 0 ? 0 : nSize / m_nSectorSize;
}

void CZOLT_ISO_Raw::SetErrorMsg(const char* pFile, int nLine, uint32_t uIndex, ...) {
    const std::string strFormat = GetMsg(uIndex);
    va_list args;
    va_start(args, uIndex);
    va_list copy;
    va_copy(copy, args);
    const int n = std::vsnprintf(nullptr, 0, strFormat.c_str(), copy);
    va_end(copy);
    std::string strMsg;
    if (n > 0) {
        strMsg.resize(size_t(n) + 1);
        std::vsnprintf(strMsg.data(), strMsg.size(), strFormat.c_str(), args);
        strMsg.resize(size_t(n));
    }
    va_end(args);
    SetErrorText(pFile, nLine, strMsg);
}

void CZOLT_ISO_Raw::SetErrorText(const char* pFile, int nLine, const std::string& strMsg) {
    char head[512];
    std::snprintf(head, sizeof head, "file: %s\r\nline: %d\r\n", pFile ? pFile : "", nLine);
    m_strLastError = head + strMsg;
}

void CZOLT_ISO_Raw::DropSectorCache() { m_Cache.clear(); }

// Whole transfers only: a short read or write is a failure, so a partial result is retried
// until the file refuses.
bool CZOLT_ISO_Raw::ReadStored(int64_t nPos, void* pBuf, uint32_t uSize) {
    if (!m_pIo->Seek(nPos)) return false;
    auto* p = static_cast<uint8_t*>(pBuf);
    for (uint32_t uDone = 0; uDone < uSize;) {
        const uint32_t n = m_pIo->Read(p + uDone, uSize - uDone);
        if (n == 0) return false;
        uDone += n;
    }
    return true;
}

bool CZOLT_ISO_Raw::WriteStored(int64_t nPos, const void* pBuf, uint32_t uSize) {
    if (!m_pIo->Seek(nPos)) return false;
    const auto* p = static_cast<const uint8_t*>(pBuf);
    for (uint32_t uDone = 0; uDone < uSize;) {
        const uint32_t n = m_pIo->Write(p + uDone, uSize - uDone);
        if (n == 0) return false;
        uDone += n;
    }
    return true;
}

// Only sectors already cached are refreshed: writing a file must not flood the cache.
void CZOLT_ISO_Raw::UpdateCache(int32_t nLba, const uint8_t* pUserData) {
    if (auto it = m_Cache.find(nLba); it != m_Cache.end()) std::memcpy(it->second.get(), pUserData, zolt::kSectorData);
}
