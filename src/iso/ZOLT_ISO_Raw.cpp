#include "iso/ZOLT_ISO_Raw.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>

#include "file/ZOLT_Lang.h"
#include "iso/ZOLT_BlockLayout.h"
#include "iso/ZOLT_BlockStore.h"
#include "iso/ZOLT_FlatStore.h"
#include "iso/ZOLT_SectorCodes.h"

namespace {

// The image core's only texts; the layers above name them by index.
constexpr const char* kMsgTable[CZOLT_ISO_Raw::kMsgCount] = {
    ZT_NOOP("读取ISO信息失败"),  // 0
    ZT_NOOP("未知的 2352 Mode"),  // 1
    ZT_NOOP("创建LBA分配表失败"),  // 2
    ZT_NOOP("设置LBA保留区失败"),  // 3
    ZT_NOOP("分配 根目录LBA失败"),  // 4
    ZT_NOOP("不是 CD001"),  // 5
    ZT_NOOP("不支持的 卷描述 %d.%d"),  // 6
    ZT_NOOP("逻辑块大小数不同"),  // 7
    ZT_NOOP("逻辑块Size不为 2048 , (%d)"),  // 8
    ZT_NOOP("根目录 size 错误"),  // 9
    ZT_NOOP("LBA大小总数不同"),  // 10
    ZT_NOOP("LBAPathTableSize大小不同"),  // 11
    ZT_NOOP("v6大小不同"),  // 12
    ZT_NOOP("根目录校验失败"),  // 13
    ZT_NOOP("不支持的子ISO系统(ISO9660)"),  // 14
    ZT_NOOP("不支持的子ISO系统(JOLIET)"),  // 15
    ZT_NOOP("不支持的子ISO系统(未知)"),  // 16
    ZT_NOOP("参数错误"),  // 17
    ZT_NOOP("参数错误 nLbaIndex(%d) >= nLbaCount(%d)"),  // 18
    ZT_NOOP("参数错误 a_ParentDirEnt.size_le = %08X , nLbaOffset = %d , (2048-DEF_FN_make_DirLen(0)) = %d"),  // 19
    ZT_NOOP("读数据出错"),  // 20
    ZT_NOOP("错误的目录项,文件名长度错误"),  // 21
    ZT_NOOP("错误的目录项,目录项校验错误"),  // 22
    ZT_NOOP("参数错误,错误的DirEnt"),  // 23
    ZT_NOOP("不是DirEnt(1)"),  // 24
    ZT_NOOP("不是DirEnt(2)"),  // 25
    ZT_NOOP("申请LBA失败"),  // 26
    ZT_NOOP("不能查找空文件名"),  // 27
    ZT_NOOP("没找到文件"),  // 28
    ZT_NOOP("dir预定长度超过250"),  // 29
    ZT_NOOP("dir实际长度 != 预定长度"),  // 30
    ZT_NOOP("文件长度不足"),  // 31
    ZT_NOOP("读取数据错误"),  // 32
    ZT_NOOP("输出数据错误"),  // 33
    ZT_NOOP("预定长度超过250"),  // 34
    ZT_NOOP("不能写目录"),  // 35
    ZT_NOOP("创建目录失败,已存在同名文件"),  // 36
    ZT_NOOP("目录项长度 与 预定长度不符"),  // 37
    ZT_NOOP("释放LBA失败"),  // 38
    ZT_NOOP("ISO空间不足,尝试扩容ISO失败"),  // 39
    ZT_NOOP("释放LBA失败,这不可能"),  // 40
    ZT_NOOP("申请LBA失败,这不可能,怎么会这样"),  // 41
    ZT_NOOP("当前LAB块不足以容得下写入的数据，你可以先写偏移0，扩大文件后再写偏移"),  // 42
    ZT_NOOP("添加文件只能从偏移 0 开始"),  // 43
    ZT_NOOP("目录空间不足"),  // 44
    ZT_NOOP("写文件失败"),  // 45
    ZT_NOOP("读文件失败"),  // 46
    ZT_NOOP("文件结构版本不为 1"),  // 47
    ZT_NOOP("此ISO不是UMD"),  // 48
    ZT_NOOP("文件结构版本不为 2 or 1"),  // 49
    ZT_NOOP("有多个文件名只差大小写或版本号,请写出其中一个的完整名称: %s"),  // 50
    ZT_NOOP("卷描述符集没有结束符(扇区 %d 既不是卷描述符也不是结束符),不是完整的ISO9660卷"),  // 51
    ZT_NOOP("此ISO还带有 %s 目录树,写入只会改ISO9660目录树,%s 目录树会指向旧的数据,所以不能写入此ISO"),  // 52
    ZT_NOOP("此文件与其他文件名共用同一段数据(硬链接),原位置写入会把另一个文件一起改掉;只有整个替换(文件移到新位置)可以,偏移写入不行"),  // 53
    ZT_NOOP("此文件是启动映像或启动目录(El Torito),写入会使启动记录指向旧的数据,所以不能写入此文件"),  // 54
    ZT_NOOP("文件 %s 的数据在卷的末尾之后,写入或扩容会覆盖这些数据,所以不能写入此ISO"),  // 55
    ZT_NOOP("文件的数据在ISO文件之外(从扇区 %u 起,ISO文件只有 %u 个扇区),无法读出"),  // 56
    ZT_NOOP("此目录的 . 目录项带有无法识别的系统使用数据,新目录项无法与之一致,所以不能写入此目录"),  // 57
};

bool HasSync(const uint8_t* p) { return std::memcmp(p, rawsec::kSyncPattern, sizeof rawsec::kSyncPattern) == 0; }

}  // namespace

CZOLT_ISO_Raw::CZOLT_ISO_Raw() : m_pMsgTable(kMsgTable), m_nMsgCount(kMsgCount) {}

CZOLT_ISO_Raw::~CZOLT_ISO_Raw() { m_File.Close(); }

bool CZOLT_ISO_Raw::IsOpen() { return m_File.IsOpen(); }

bool CZOLT_ISO_Raw::OpenRaw(const std::filesystem::path& path, bool bCanWrite) {
    m_File.Close();
    DropSectorCache();
    // Read-write first when asked; an image that cannot be written still opens for reading.
    m_nWriteOpenErrno = m_nOpenErrno = 0;
    bool bOpen = m_File.OpenFile(path, bCanWrite ? 3 : 1, 3, true);
    if (!bOpen && bCanWrite) {
        m_nWriteOpenErrno = m_File.LastOpenErrno();
        bOpen = m_File.OpenFile(path, 1, 3, true);
    }
    if (!bOpen) {
        SetErrorText(__FILE__, __LINE__, m_File.LastOpenErrorText());
        return false;
    }
    m_pSide = std::make_unique<CZOLT_DiskSideFiles>(path);
    if (!RecoverAtOpen(path, bCanWrite)) {
        m_File.Close();
        return false;
    }
    // A refused image leaves the object closed with no sector format.
    auto refuse = [this] {
        m_File.Close();
        m_nSectorMode = m_nSectorSize = m_nDataOffset = 0;
        m_pStore.reset();
        return false;
    };
    uint8_t sector[zolt::kRawSectorSize];
    // Compressed images are known by their first bytes; their user sectors are 2048 bytes.
    if (ReadStored(0, sector, 4) && CZOLT_BlockStore::IsBlockImage(sector)) {
        std::string strWhy;
        m_pStore = CZOLT_BlockStore::Open(static_cast<CZOLT_StoreHost&>(*this), strWhy);
        if (!m_pStore) {
            SetErrorText(__FILE__, __LINE__, strWhy);
            return refuse();
        }
        m_nSectorMode = 0;
        m_nSectorSize = zolt::kSectorData;
        m_nDataOffset = 0;
        return true;
    }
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
    m_pStore = std::make_unique<CZOLT_FlatStore>(static_cast<CZOLT_StoreHost&>(*this), m_nSectorMode, sector);
    return true;
}

// An operation interrupted by a crash or a power loss is rolled back before anything reads the
// image. That needs write access even when the image is opened for reading. When the journal
// cannot be applied (damaged, or another image's), the image opens for reading only.
bool CZOLT_ISO_Raw::RecoverAtOpen(const std::filesystem::path& path, bool bWritable) {
    m_nRecovery = CZOLT_Journal::Recovery::kNone;
    m_bNeedsRecovery = false;
    if (!m_pSide->Exists(ZOLT_Side::kJournal)) return true;
    // Another program is in the middle of a change: the journal is its own, the image half done.
    if (m_File.BesideWriter()) {
        const std::string strHolder = ZOLT_LockHolder(path).Text();
        SetErrorText(__FILE__, __LINE__,
                     ZT("另一个程序") + (strHolder.empty() ? std::string() : "(" + strHolder + ")") +
                         ZT("正在修改此ISO,请稍后再试"));
        m_nOpenErrno = EBUSY;
        return false;
    }
    const bool bReadOnly = !m_File.CanWrite();
    if (bReadOnly) {
        m_File.Close();
        if (!m_File.OpenFile(path, 3, 3, true)) {
            SetErrorText(__FILE__, __LINE__,
                         ZT("ISO有未完成的操作需要恢复,但不能以写方式打开: ") +
                             m_File.LastOpenErrorText());
            return false;
        }
    }
    std::string strError;
    if (!CZOLT_Journal::Recover(*m_pIo, *m_pSide, m_nRecovery, strError)) {
        SetErrorText(__FILE__, __LINE__, ZT("恢复中断的操作失败: ") + strError);
        return false;
    }
    // A journal that was not applied must stay as it is, and so must the image it may belong to.
    if (bReadOnly || !bWritable || CZOLT_Journal::Refused(m_nRecovery)) {
        m_File.Close();
        if (!m_File.OpenFile(path, 1, 3, true)) {
            SetErrorText(__FILE__, __LINE__, m_File.LastOpenErrorText());
            return false;
        }
    }
    return true;
}

bool CZOLT_ISO_Raw::EndTxn(bool bOk) {
    if (!bOk) m_bTxnFailed = true;
    if (--m_nTxnDepth > 0) return bOk;
    const bool bFailed = m_bTxnFailed;
    m_bTxnFailed = false;
    const std::string strTxnError = std::move(m_strTxnError);
    m_strTxnError.clear();
    std::unique_ptr<CZOLT_Journal> journal = std::move(m_pJournal);
    if (!journal) {
        // Nothing was written, but the layers above may have claimed sectors for the operation.
        if (bFailed) {
            m_Dry.clear();
            m_nDrySectors = m_bDryRun ? SectorCountOnFile() : 0;
            (void)ReloadAfterRollback();
        }
        return !bFailed;
    }
    if (!bFailed && journal->Commit()) return true;
    if (!bFailed) SetErrorText(__FILE__, __LINE__, journal->Error());
    if (!strTxnError.empty()) m_strLastError += "\r\n" + strTxnError;
    m_bRollbackFailed = !journal->Rollback();
    m_bNeedsRecovery = m_bNeedsRecovery || m_bRollbackFailed;
    if (!m_bRollbackFailed)
        m_strRollbackNote = ZT("本次操作已撤回,ISO未改变");
    else
        m_strRollbackNote = ZT("撤回本次操作失败(") + journal->Error() + ZT("),下次打开ISO时会再恢复");
    m_strLastError += "\r\n" + m_strRollbackNote;
    if (!ReloadAfterRollback()) m_bNeedsRecovery = true;
    return false;
}

// The running operation's journal, started on its first write. Every write belongs to an
// operation; an image opened for reading gets no journal, and neither does one whose failed
// operation could not be rolled back (its journal is still needed by the next open).
CZOLT_Journal* CZOLT_ISO_Raw::Journal() {
    if (m_nTxnDepth == 0 || !m_pSide || !m_pIo->CanWrite()) return nullptr;
    if (m_bNeedsRecovery) {
        m_strTxnError = ZT("上次操作撤回后未能重新读取ISO,请重新打开ISO");
        return nullptr;
    }
    if (!m_pJournal) {
        // The journal names the image by its volume descriptor sector as stored; a compressed
        // image by its header, as its edits move the blocks and the index under that sector.
        CZOLT_Journal::Identity id{int64_t(pvd::kPvdLba) * m_nSectorSize, uint32_t(m_nSectorSize),
                                   uint32_t(m_nDataOffset)};
        if (m_pStore && m_pStore->Compressed()) id = {0, uint32_t(cso::kHeaderLen), 0};
        m_pJournal = std::make_unique<CZOLT_Journal>(*m_pIo, *m_pSide, id);
    }
    return m_pJournal.get();
}

bool CZOLT_ISO_Raw::BeforeWrite(int64_t nPos, int64_t nLen) {
    CZOLT_Journal* pJournal = Journal();
    if (!pJournal) return false;
    if (pJournal->BeforeWrite(nPos, nLen)) return true;
    m_strTxnError = pJournal->Error();  // the caller's own message replaces the record
    return false;
}

bool CZOLT_ISO_Raw::ProtectSectors(int32_t nLba, uint32_t nCount) {
    if (m_bDryRun) return true;
    // A compressed image keeps no sector at lba times the sector size: its store saves what it
    // rewrites itself.
    if (m_pStore && m_pStore->Compressed()) return Journal() != nullptr;
    CZOLT_Journal* pJournal = nLba < 0 || m_nSectorSize <= 0 ? nullptr : Journal();
    if (!pJournal) return false;
    if (pJournal->Protect(int64_t(nLba) * m_nSectorSize, int64_t(nCount) * m_nSectorSize)) return true;
    m_strTxnError = pJournal->Error();
    return false;
}

bool CZOLT_ISO_Raw::GrowSectors(int64_t nSectors) {
    if (m_nSectorSize <= 0 || nSectors < 0) return false;
    if (m_bDryRun) {
        // The real growth reserves the disk space first and fails on a full disk: so does its
        // dry run, with the same reason.
        // (A compressed image grows by its index and a few bytes a block; its store says so when
        // the disk is full.)
        const int64_t nAdd = m_pStore && m_pStore->Compressed() ? 0 : nSectors * m_nSectorSize - m_pIo->GetFileSize();
        // Asked once: a dry run writes nothing, and a big import grows the image once a file.
        if (nAdd > 0 && m_nDryFree == kFreeUnknown) m_nDryFree = m_pIo->FreeDiskBytes();
        if (nAdd > 0 && m_nDryFree >= 0 && nAdd > m_nDryFree) return false;
        // A compressed image packs its last block anew as it grows: a block that cannot be read
        // fails the real growth, so it fails the dry run too, for the same reason.
        auto* pBlocks = dynamic_cast<CZOLT_BlockStore*>(m_pStore.get());
        CZOLT_BlockStore::Way way;
        if (pBlocks && nSectors > pBlocks->SectorCount() &&
            !pBlocks->Plan({}, nSectors, [](int32_t, uint8_t*) { return false; }, way)) {
            if (!pBlocks->LastWhy().empty()) SetErrorText(__FILE__, __LINE__, pBlocks->LastWhy());
            return false;
        }
        m_nDrySectors = std::max(m_nDrySectors, nSectors);
        return true;
    }
    // The journal (with the length to cut back to) is on disk before the length changes.
    if (m_pStore && m_pStore->Grow(nSectors)) return true;
    if (m_pStore && !m_pStore->LastWhy().empty()) SetErrorText(__FILE__, __LINE__, m_pStore->LastWhy());
    return false;
}

bool CZOLT_ISO_Raw::UndoLast() {
    if (!m_pSide || !CanWriteImage() || m_nTxnDepth != 0) {
        ZOLT_SET_ERROR(17);
        return false;
    }
    if (m_bNeedsRecovery) {
        SetErrorText(__FILE__, __LINE__, ZT("上次操作撤回后未能重新读取ISO,请重新打开ISO"));
        return false;
    }
    if (m_pStore && m_pStore->Kind() == StoreKind::kDax) {
        SetErrorText(__FILE__, __LINE__, ZT("压缩映像(") + m_pStore->Name() + ZT(")不能撤销:本程序不写入 DAX 映像"));
        return false;
    }
    std::string strError;
    const bool bOk = CZOLT_Journal::Undo(*m_pIo, *m_pSide, strError);
    if (!bOk) SetErrorText(__FILE__, __LINE__, strError);
    if (!ReloadAfterRollback()) m_bNeedsRecovery = true;
    return bOk;
}

CZOLT_Journal::UndoInfo CZOLT_ISO_Raw::ProbeUndo() {
    if (!m_pSide || !m_pIo->IsOpen()) return {};
    return CZOLT_Journal::ProbeUndo(*m_pIo, *m_pSide);
}

bool CZOLT_ISO_Raw::ReadRawSector(int32_t nLba, void* pBuf) {
    if (!pBuf || nLba < 0 || m_nSectorSize <= 0) return false;
    // A compressed image stores no sectors as such: its user data is what it holds.
    if (m_pStore && m_pStore->Compressed()) return StoreRead(nLba, 1, static_cast<uint8_t*>(pBuf));
    return ReadStored(int64_t(nLba) * m_nSectorSize, pBuf, uint32_t(m_nSectorSize));
}

bool CZOLT_ISO_Raw::ReadSector(int32_t nLba, void* pBuf) {
    if (!pBuf) return false;
    if (m_bDryRun && DryRead(nLba, static_cast<uint8_t*>(pBuf))) return true;
    return nLba >= 0 && m_pStore && StoreRead(nLba, 1, static_cast<uint8_t*>(pBuf));
}

bool CZOLT_ISO_Raw::StoreRead(int32_t nLba, uint32_t nCount, uint8_t* pOut) {
    if (m_pStore->Read(nLba, nCount, pOut)) {
        m_strReadFault.clear();
        return true;
    }
    m_strReadFault = m_pStore->LastWhy();
    return false;
}

bool CZOLT_ISO_Raw::WriteSector(const void* pBuf, int32_t nLba) { return WriteSectors(pBuf, nLba, 1); }

// Raw modes get sync, header, EDC and parity built around the user data in pRawBuf (in place).
bool CZOLT_ISO_Raw::WriteRawSector(int32_t nLba, void* pRawBuf) {
    if (!pRawBuf || nLba < 0 || m_nSectorSize <= 0) return false;
    if (m_nSectorMode < 0 || m_nSectorMode > 2 || !m_pStore || m_pStore->Compressed()) return false;
    auto* raw = static_cast<uint8_t*>(pRawBuf);
    if (m_nSectorMode != 0) zolt::BuildRawSector(raw, nLba, m_nSectorMode);
    Txn txn(*this);
    const bool bOk = WriteStored(int64_t(nLba) * m_nSectorSize, raw, uint32_t(m_nSectorSize));
    if (bOk)
        UpdateCache(nLba, raw + m_nDataOffset);
    else
        m_Cache.Forget(nLba, 1);  // what reached the disc is unknown
    return bOk && txn.Commit();
}

bool CZOLT_ISO_Raw::WriteRawAsMade(int32_t nLba, const void* pRawBuf) {
    if (!pRawBuf || nLba < 0 || m_nSectorMode < 1 || m_nSectorMode > 2 || !m_pStore || m_pStore->Compressed())
        return false;
    const auto* raw = static_cast<const uint8_t*>(pRawBuf);
    Txn txn(*this);
    const bool bOk = WriteStored(int64_t(nLba) * m_nSectorSize, raw, uint32_t(m_nSectorSize));
    if (bOk)
        UpdateCache(nLba, raw + m_nDataOffset);
    else
        m_Cache.Forget(nLba, 1);
    return bOk && txn.Commit();
}

bool CZOLT_ISO_Raw::ReadSectors(int32_t nLba, uint32_t nCount, void* pBuf) {
    if (!pBuf || nLba < 0 || !m_pStore || int64_t(nLba) + nCount - 1 > INT32_MAX) return false;
    auto* out = static_cast<uint8_t*>(pBuf);
    if (m_bDryRun) {
        for (uint32_t i = 0; i < nCount; ++i)
            if (!ReadSector(nLba + int32_t(i), out + size_t(i) * zolt::kSectorData)) return false;
        return true;
    }
    return StoreRead(nLba, nCount, out);
}

bool CZOLT_ISO_Raw::WriteSectors(const void* pBuf, int32_t nLba, uint32_t nCount) {
    if (!pBuf || nLba < 0 || !m_pStore || !m_pIo->IsOpen() || int64_t(nLba) + nCount - 1 > INT32_MAX)
        return false;
    const auto* in = static_cast<const uint8_t*>(pBuf);
    if (m_bDryRun) return DryWrite(in, nLba, nCount);
    Txn txn(*this);
    if (m_pStore->Compressed() && nCount > 0) OnStoredWrite(int64_t(nLba) * m_nSectorSize, nCount * uint32_t(m_nSectorSize));
    const bool bOk = m_pStore->Write(nLba, nCount, in);
    if (bOk)
        m_Cache.Update(nLba, nCount, in);
    else
        m_Cache.Forget(nLba, nCount);  // what reached the disc is unknown
    if (!bOk && !m_pStore->LastWhy().empty()) SetErrorText(__FILE__, __LINE__, m_pStore->LastWhy());
    return bOk && txn.Commit();
}

bool CZOLT_ISO_Raw::IsForm2Sector(int32_t nLba) {
    if (!HoldsForm2() || nLba < 0) return false;
    if (m_bDryRun && std::any_of(m_DryWrites.begin(), m_DryWrites.end(), [&](const auto& w) {
            return nLba >= w.first && int64_t(nLba) < int64_t(w.first) + w.second;
        }))
        return false;
    return m_pStore->IsForm2(nLba);
}

bool CZOLT_ISO_Raw::ReadForm2Sectors(int32_t nLba, uint32_t nCount, void* pBuf) {
    return pBuf && nLba >= 0 && HoldsForm2() && int64_t(nLba) + nCount - 1 <= INT32_MAX &&
           m_pStore->ReadForm2(nLba, nCount, static_cast<uint8_t*>(pBuf));
}

const uint8_t* CZOLT_ISO_Raw::PeekSector(int32_t nLba, uint32_t nAhead) {
    if (const uint8_t* p = m_Cache.Find(nLba)) return p;
    uint8_t* pRun = m_Cache.Claim(nLba);
    const uint32_t n = std::min<int64_t>({nAhead, CZOLT_SectorCache::kRunMax, int64_t(INT32_MAX) - nLba + 1});
    // A run that fails (a folder's last sectors past the file's end) must not fail its first.
    if (n > 1 && ReadSectors(nLba, n, pRun)) {
        m_Cache.Keep(n);
        return pRun;
    }
    const bool bOk = ReadSector(nLba, pRun);
    m_Cache.Keep(bOk ? 1 : 0);
    return bOk ? pRun : nullptr;
}

std::string CZOLT_ISO_Raw::GetMsg(uint32_t uIndex) const {
    if (uIndex >= m_nMsgCount || !m_pMsgTable || !m_pMsgTable[uIndex]) return "<NoString>";
    return ZT(m_pMsgTable[uIndex]);
}

int64_t CZOLT_ISO_Raw::SectorCountOnDisk() {
    if (m_nSectorSize <= 0 || !m_pIo->IsOpen()) return 0;
    if (m_bDryRun) return m_nDrySectors;
    return SectorCountOnFile();
}

std::string CZOLT_ISO_Raw::FormatMsgV(uint32_t uIndex, va_list args) const {
    const std::string strFormat = GetMsg(uIndex);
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
    return strMsg;
}

std::string CZOLT_ISO_Raw::FormatMsg(uint32_t uIndex, ...) const {
    va_list args;
    va_start(args, uIndex);
    std::string strMsg = FormatMsgV(uIndex, args);
    va_end(args);
    return strMsg;
}

void CZOLT_ISO_Raw::SetErrorMsg(const char* pFile, int nLine, uint32_t uIndex, ...) {
    va_list args;
    va_start(args, uIndex);
    const std::string strMsg = FormatMsgV(uIndex, args);
    va_end(args);
    // A read that failed just before is why, when the store knows: the block and its sectors.
    SetErrorText(pFile, nLine, m_strReadFault.empty() ? strMsg : strMsg + "\r\n" + m_strReadFault);
    m_nLastMsg = uIndex < m_nMsgCount ? int(uIndex) : -1;
}

std::string CZOLT_ISO_Raw::LastMessage() const {
    // The header is two lines: "file: ..." and "line: ...".
    size_t nAt = 0;
    for (int i = 0; i < 2 && nAt != std::string::npos; ++i) {
        nAt = m_strLastError.find("\r\n", nAt);
        if (nAt != std::string::npos) nAt += 2;
    }
    return nAt == std::string::npos ? m_strLastError : m_strLastError.substr(nAt);
}

void CZOLT_ISO_Raw::SetErrorText(const char* pFile, int nLine, const std::string& strMsg) {
    char head[512];
    std::snprintf(head, sizeof head, "file: %s\r\nline: %d\r\n", pFile ? pFile : "", nLine);
    m_strLastError = head + strMsg;
    m_nLastMsg = -1;
}

void CZOLT_ISO_Raw::DropSectorCache() { m_Cache.Clear(); }

// Whole transfers only: a short read or write is a failure, so a partial result is retried
// until the file refuses.
bool CZOLT_ISO_Raw::ReadStored(int64_t nPos, void* pBuf, uint32_t uSize) { return m_pIo->ReadAt(nPos, pBuf, uSize); }

bool CZOLT_ISO_Raw::WriteStored(int64_t nPos, const void* pBuf, uint32_t uSize) {
    // A compressed image's file positions are no sector positions: WriteSectors tells those.
    if (!m_pStore || !m_pStore->Compressed()) OnStoredWrite(nPos, uSize);
    if (!BeforeWrite(nPos, uSize) || !m_pIo->WriteAt(nPos, pBuf, uSize)) return false;
    // Large runs start for the disk at once, and small writes once they add up to as much, so
    // the flush that ends the operation waits for less (a folder of small files: most of it).
    constexpr uint32_t kWritebackFrom = 1u << 19;
    if (uSize >= kWritebackFrom) {
        m_pIo->StartWriteback(nPos, uSize);
        return true;
    }
    m_Unstarted.nFrom = std::min(m_Unstarted.nFrom, nPos);
    m_Unstarted.nTo = std::max(m_Unstarted.nTo, nPos + int64_t(uSize));
    if ((m_Unstarted.nBytes += uSize) >= kWritebackFrom) {
        m_pIo->StartWriteback(m_Unstarted.nFrom, m_Unstarted.nTo - m_Unstarted.nFrom);
        m_Unstarted = {};
    }
    return true;
}

bool CZOLT_ISO_Raw::ProtectStored(std::initializer_list<Range> ranges) {
    CZOLT_Journal* pJournal = Journal();
    if (!pJournal) return false;
    const bool bSaved = std::all_of(ranges.begin(), ranges.end(), [&](const Range& r) { return pJournal->Protect(r.nPos, r.nLen); });
    if (bSaved && pJournal->Flush()) return true;
    m_strTxnError = pJournal->Error();
    return false;
}

bool CZOLT_ISO_Raw::ReloadAfterRollback() {
    const bool bStore = !m_pStore || m_pStore->Reload();
    return AfterRollback() && bStore;
}

// Only sectors already cached are refreshed: writing a file must not flood the cache.
void CZOLT_ISO_Raw::UpdateCache(int32_t nLba, const uint8_t* pUserData) { m_Cache.Update(nLba, 1, pUserData); }
