#include "iso/ZOLT_Journal.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <vector>

#include "file/ZOLT_Lang.h"
#include "iso/ZOLT_BlockLayout.h"

using namespace zolt;
using namespace zolt::journal;

namespace {

bool AllZero(const uint8_t* p, size_t n) {
    return n == 0 || (p[0] == 0 && std::memcmp(p, p + 1, n - 1) == 0);
}

uint32_t ChainValue(const _m_CRC32& chain) { return chain.m_uState ^ 0xFFFFFFFFu; }

Record MakeRecord(uint32_t nSeq, uint32_t nKind, int64_t nPos, uint32_t nLen, uint32_t nDataCrc) {
    Record r{};
    PutLE32(r.kind, nKind);
    PutLE32(r.seq, nSeq);
    PutLE64(r.pos, uint64_t(nPos));
    PutLE32(r.len, nLen);
    PutLE32(r.dataCrc, nDataCrc);
    PutLE32(r.crc, ZOLT_Crc32(&r, offsetof(Record, crc)));
    return r;
}
bool RecordSealed(const Record& r) { return GetLE32(r.crc) == ZOLT_Crc32(&r, offsetof(Record, crc)); }

// The records written so far reach the disk, then the head that seals them.
bool WriteSeal(CZOLT_xFile& f, Head& head, int64_t nEnd, uint32_t nCount, uint32_t nChain) {
    PutLE64(head.sealedEnd, uint64_t(nEnd));
    PutLE32(head.sealedCount, nCount);
    PutLE32(head.sealedChain, nChain);
    PutLE32(head.crc, ZOLT_Crc32(&head, offsetof(Head, crc)));
    return f.Flush() && f.WriteAt(0, &head, sizeof head) && f.Flush();
}

// The volume descriptor's user data with the fields operations rewrite zeroed: the same
// before, during and after any operation on one image. A compressed image is named by its
// header instead, whose image length growth rewrites.
uint32_t StableIdCrc(const uint8_t* pStored, uint32_t nLen, uint32_t nUser) {
    uint8_t user[kSectorData] = {};
    if (nUser < nLen) std::memcpy(user, pStored + nUser, std::min<uint32_t>(kSectorData, nLen - nUser));
    for (const VdField& f : kRewrittenVdFields) std::memset(user + f.nOffset, 0, size_t(f.nLen));
    if (nLen == cso::kHeaderLen && nUser == 0) std::memset(user + cso::kTotalBytes, 0, 8);
    return ZOLT_Crc32(user, sizeof user);
}

enum class Found { kNeverSealed, kOk, kDamaged, kOldVersion };

struct Check {
    int64_t nPos;
    uint32_t nLen;
    uint32_t nCrc;
};

// What a walk over the sealed part of a journal found.
struct Scanned {
    Found found = Found::kNeverSealed;
    Head head{};
    int64_t nOrigLength = 0;
    int64_t nEnd = kRecordsStart;  // where the sealed records end
    uint32_t nCount = 0;
    uint32_t nSaved = 0;  // records of original bytes
    _m_CRC32 chain;
    uint32_t nLastKind = 0;
    int64_t nLastPos = 0;
    bool bRollbackAsked = false;
    std::vector<Check> checks;
};

Found ReadHead(CZOLT_xFile& f, Head& head) {
    const int64_t nSize = f.GetFileSize();
    if (nSize == 0) return Found::kNeverSealed;
    const auto nHave = uint32_t(std::clamp<int64_t>(nSize, 0, sizeof head));
    if (nSize < 0 || !f.ReadAt(0, &head, nHave)) return Found::kDamaged;
    if (AllZero(reinterpret_cast<const uint8_t*>(&head), nHave)) return Found::kNeverSealed;
    if (nHave < sizeof kMagic + 4 || std::memcmp(head.magic, kMagic, sizeof kMagic) != 0) return Found::kDamaged;
    if (GetLE32(head.version) < kVersion) return Found::kOldVersion;
    if (nHave < sizeof head || GetLE32(head.version) != kVersion ||
        GetLE32(head.crc) != ZOLT_Crc32(&head, offsetof(Head, crc)))
        return Found::kDamaged;
    return Found::kOk;
}

// Saved bytes are handed to onData (zeros expanded); data is only read and checked when
// onData is given, so probing undo data stays cheap. False only when onData fails.
using DataFn = std::function<bool(int64_t nPos, const uint8_t* pData, uint32_t nLen)>;

bool Scan(CZOLT_xFile& f, Scanned& s, const DataFn& onData) {
    s.found = ReadHead(f, s.head);
    if (s.found != Found::kOk) return true;
    s.nOrigLength = int64_t(GetLE64(s.head.origLength));
    const auto nSealedEnd = int64_t(GetLE64(s.head.sealedEnd));
    auto damaged = [&s] {
        s.found = Found::kDamaged;
        return true;
    };
    if (s.nOrigLength < 0 || nSealedEnd < kRecordsStart ||
        (nSealedEnd > kRecordsStart && f.GetFileSize() < nSealedEnd))
        return damaged();
    std::vector<uint8_t> data;
    while (s.nEnd < nSealedEnd) {
        Record r{};
        if (s.nEnd + int64_t(sizeof r) > nSealedEnd || !f.ReadAt(s.nEnd, &r, sizeof r) || !RecordSealed(r))
            return damaged();
        const uint32_t nKind = GetLE32(r.kind), nLen = GetLE32(r.len);
        const auto nPos = int64_t(GetLE64(r.pos));
        if (GetLE32(r.seq) != s.nCount || nKind < kData || nKind > kCheck) return damaged();
        int64_t nNext = s.nEnd + int64_t(sizeof r);
        if (nKind == kData || nKind == kZeros || nKind == kCheck) {
            if (nLen == 0 || nLen > kMaxRecordData || nPos < 0) return damaged();
        }
        if (nKind == kData || nKind == kZeros) {
            if (nPos + nLen > s.nOrigLength) return damaged();
            if (nKind == kData) nNext += nLen;
            if (nNext > nSealedEnd) return damaged();
            if (onData) {
                data.assign(nLen, 0);
                if (nKind == kData && (!f.ReadAt(s.nEnd + int64_t(sizeof r), data.data(), nLen) ||
                                       ZOLT_Crc32(data.data(), nLen) != GetLE32(r.dataCrc)))
                    return damaged();
                if (!onData(nPos, data.data(), nLen)) return false;
            }
            ++s.nSaved;
        }
        if (nKind == kCheck) s.checks.push_back({nPos, nLen, GetLE32(r.dataCrc)});
        if (nKind == kRollback) s.bRollbackAsked = true;
        s.nLastKind = nKind;
        s.nLastPos = nPos;
        s.chain.Update(r.crc, sizeof r.crc);
        s.nEnd = nNext;
        ++s.nCount;
    }
    if (s.nCount != GetLE32(s.head.sealedCount) || ChainValue(s.chain) != GetLE32(s.head.sealedChain)) return damaged();
    return true;
}

// The volume descriptor bytes the journal names, as they are now and with the journal's saved
// bytes laid over them (as they were when the operation began, however far it got).
struct IdentityView {
    bool bRead = false;
    bool bOk = false;
    std::vector<uint8_t> now, before;

    void Load(CZOLT_xFile& image, const Head& head) {
        bRead = true;
        const auto nPos = int64_t(GetLE64(head.idPos));
        const uint32_t nLen = GetLE32(head.idLen);
        const int64_t nSize = image.GetFileSize();
        now.assign(nLen, 0);
        bOk = nPos >= 0 && nLen <= 1u << 16 && nSize >= nPos + nLen && (nLen == 0 || image.ReadAt(nPos, now.data(), nLen));
        before = now;
    }
    void Overlay(const Head& head, int64_t nPos, const uint8_t* p, uint32_t nLen) {
        const auto nIdPos = int64_t(GetLE64(head.idPos));
        const int64_t nFrom = std::max(nPos, nIdPos), nTo = std::min(nPos + nLen, nIdPos + int64_t(before.size()));
        if (nFrom < nTo) std::memcpy(before.data() + (nFrom - nIdPos), p + (nFrom - nPos), size_t(nTo - nFrom));
    }
    bool Matches(const Head& head) const {
        return bOk && ZOLT_Crc32(before.data(), before.size()) == GetLE32(head.idCrc) &&
               StableIdCrc(now.data(), uint32_t(now.size()), GetLE32(head.idUser)) == GetLE32(head.idStableCrc);
    }
};

// Walks the whole journal, every saved byte included, and tells whether it belongs to image.
bool Verify(CZOLT_xFile& f, CZOLT_xFile& image, Scanned& s, bool& bImageMatches) {
    IdentityView id;
    const bool bOk = Scan(f, s, [&](int64_t nPos, const uint8_t* p, uint32_t n) {
        if (!id.bRead) id.Load(image, s.head);
        id.Overlay(s.head, nPos, p, n);
        return true;
    });
    if (s.found == Found::kOk && !id.bRead) id.Load(image, s.head);
    bImageMatches = s.found == Found::kOk && id.Matches(s.head);
    return bOk;
}

// Whether every range the operation wrote still holds what it left, and the length too.
bool ImageAsLeft(CZOLT_xFile& image, const Scanned& s) {
    if (s.nLastPos != image.GetFileSize()) return false;
    std::vector<uint8_t> buf;
    for (const Check& c : s.checks) {
        buf.resize(c.nLen);
        if (c.nPos + c.nLen > s.nLastPos || !image.ReadAt(c.nPos, buf.data(), c.nLen) ||
            ZOLT_Crc32(buf.data(), c.nLen) != c.nCrc)
            return false;
    }
    return true;
}

// Writes every saved byte back and cuts the image to its original length, once the whole
// journal checked out. Doing it twice does no harm, so an interrupted rollback is simply done
// again at the next open.
bool RollBackFrom(CZOLT_xFile& journalFile, CZOLT_xFile& image, CZOLT_SideFiles& side, std::string& strError) {
    Scanned check;
    bool bImageMatches = false;
    if (!Verify(journalFile, image, check, bImageMatches) || check.found == Found::kDamaged ||
        check.found == Found::kOldVersion) {
        strError = ZT("日志文件已损坏,未能恢复ISO原内容");
        return false;
    }
    Scanned s;
    const bool bOk = Scan(journalFile, s, [&](int64_t nPos, const uint8_t* p, uint32_t n) {
        return image.WriteAt(nPos, p, n);
    });
    const bool bSealed = s.found == Found::kOk;
    if (!bOk || (s.found != Found::kOk && s.found != Found::kNeverSealed) ||
        (bSealed && (!image.SetFileLength(s.nOrigLength) || !image.Flush()))) {
        strError = ZT("恢复ISO原内容失败");
        return false;
    }
    journalFile.Close();
    if (!side.Remove(ZOLT_Side::kJournal)) {
        strError = ZT("删除日志文件失败: ") + side.Name(ZOLT_Side::kJournal);
        return false;
    }
    return true;
}

}  // namespace

CZOLT_Journal::CZOLT_Journal(CZOLT_xFile& image, CZOLT_SideFiles& side, Identity id)
    : m_Image(image), m_Side(side), m_Id(id) {}

CZOLT_Journal::~CZOLT_Journal() = default;

bool CZOLT_Journal::Fail(std::string strText) {
    m_strError = std::move(strText);
    return false;
}

// The head is only written by the first seal: until then the journal protects nothing.
bool CZOLT_Journal::Start() {
    m_nOrigLength = m_Image.GetFileSize();
    if (m_nOrigLength < 0) return Fail(ZT("读取ISO大小失败"));
    std::vector<uint8_t> vd(m_Id.nLen);
    if (m_Id.nLen > 0 && !m_Image.ReadAt(m_Id.nPos, vd.data(), m_Id.nLen)) return Fail(ZT("读取ISO信息失败"));
    m_pFile = m_Side.Create(ZOLT_Side::kJournal);
    if (!m_pFile) return Fail(ZT("无法创建日志文件: ") + m_Side.Name(ZOLT_Side::kJournal));
    m_Head = Head{};
    std::memcpy(m_Head.magic, kMagic, sizeof kMagic);
    PutLE32(m_Head.version, kVersion);
    PutLE64(m_Head.origLength, uint64_t(m_nOrigLength));
    PutLE64(m_Head.idPos, uint64_t(m_Id.nPos));
    PutLE32(m_Head.idLen, m_Id.nLen);
    PutLE32(m_Head.idUser, m_Id.nUser);
    PutLE32(m_Head.idCrc, ZOLT_Crc32(vd.data(), vd.size()));
    PutLE32(m_Head.idStableCrc, StableIdCrc(vd.data(), m_Id.nLen, m_Id.nUser));
    m_nAppendPos = kRecordsStart;
    m_nSeq = 0;
    m_Chain.Init();
    m_bDirty = true;
    return true;
}

bool CZOLT_Journal::Append(uint32_t nKind, int64_t nPos, uint32_t nLen, const uint8_t* pData, uint32_t nCheck) {
    const Record r = MakeRecord(m_nSeq, nKind, nPos, nLen, nKind == kData ? ZOLT_Crc32(pData, nLen) : nCheck);
    if (!m_pFile->WriteAt(m_nAppendPos, &r, sizeof r) ||
        (nKind == kData && !m_pFile->WriteAt(m_nAppendPos + int64_t(sizeof r), pData, nLen)))
        return Fail(ZT("写日志文件失败"));
    // Large saved runs start for the disk while the next are read: the seal then waits for less.
    if (nKind == kData && nLen >= kMaxRecordData / 2) m_pFile->StartWriteback(m_nAppendPos, int64_t(sizeof r) + nLen);
    m_nAppendPos += int64_t(sizeof r) + (nKind == kData ? nLen : 0);
    ++m_nSeq;
    m_Chain.Update(r.crc, sizeof r.crc);
    m_bDirty = true;
    return true;
}

bool CZOLT_Journal::Seal() {
    if (!WriteSeal(*m_pFile, m_Head, m_nAppendPos, m_nSeq, ChainValue(m_Chain))) return Fail(ZT("写日志文件失败"));
    m_bDirty = false;
    return true;
}

bool CZOLT_Journal::SaveRun(int64_t nPos, int64_t nLen) {
    std::vector<uint8_t> buf(size_t(std::min<int64_t>(nLen, kMaxRecordData)));
    while (nLen > 0) {
        const auto n = uint32_t(std::min<int64_t>(nLen, kMaxRecordData));
        if (!m_Image.ReadAt(nPos, buf.data(), n)) return Fail(ZT("读ISO失败,无法保存原内容"));
        const bool bZero = AllZero(buf.data(), n);
        if (!Append(bZero ? kZeros : kData, nPos, n, buf.data(), 0)) return false;
        nPos += n;
        nLen -= n;
    }
    return true;
}

// Records what the operation left in [nPos, nPos + nLen), for undo to compare against.
bool CZOLT_Journal::CheckRun(int64_t nPos, int64_t nLen) {
    std::vector<uint8_t> buf(size_t(std::min<int64_t>(nLen, kMaxRecordData)));
    while (nLen > 0) {
        const auto n = uint32_t(std::min<int64_t>(nLen, kMaxRecordData));
        if (!m_Image.ReadAt(nPos, buf.data(), n)) return Fail(ZT("读取ISO信息失败"));
        if (!Append(kCheck, nPos, n, nullptr, ZOLT_Crc32(buf.data(), n))) return false;
        nPos += n;
        nLen -= n;
    }
    return true;
}

bool CZOLT_Journal::Protect(int64_t nPos, int64_t nLen) {
    if (!m_pFile && !Start()) return false;
    int64_t nEnd = std::min(nPos + nLen, m_nOrigLength);
    // Runs already saved are skipped; what lies between them is saved and the runs merged.
    auto it = m_Saved.upper_bound(nPos);
    if (it != m_Saved.begin() && std::prev(it)->second >= nPos) {
        --it;
        nPos = it->first;
        nEnd = std::max(nEnd, it->second);
    }
    int64_t nAt = nPos;
    const int64_t nStart = nPos;
    while (it != m_Saved.end() && it->first <= nEnd) {
        if (it->first > nAt && !SaveRun(nAt, it->first - nAt)) return false;
        nAt = std::max(nAt, it->second);
        nEnd = std::max(nEnd, it->second);
        it = m_Saved.erase(it);
    }
    if (nEnd > nAt && !SaveRun(nAt, nEnd - nAt)) return false;
    if (nEnd > nStart) m_Saved[nStart] = nEnd;
    return true;
}

bool CZOLT_Journal::BeforeWrite(int64_t nPos, int64_t nLen) {
    if (!Protect(nPos, nLen)) return false;
    if (m_bDirty && !Seal()) return false;
    m_bTouched = true;
    return true;
}

bool CZOLT_Journal::Commit() {
    if (!m_pFile) return true;  // nothing was written
    if (!m_Image.Flush()) return Fail(ZT("ISO写入磁盘失败"));
    const int64_t nLength = m_Image.GetFileSize();
    if (nLength < 0) return Fail(ZT("读取ISO信息失败"));
    // What the operation left: every range it saved, and what it added past the old end.
    for (const auto& [nFrom, nTo] : m_Saved)
        if (!CheckRun(nFrom, nTo - nFrom)) return false;
    if (nLength > m_nOrigLength && !CheckRun(m_nOrigLength, nLength - m_nOrigLength)) return false;
    if (!Append(kCommit, nLength, 0, nullptr, 0) || !Seal()) return false;
    m_pFile->Close();
    m_pFile.reset();
    // Done and durable already; a failed rename is finished by the next open.
    (void)m_Side.Rename(ZOLT_Side::kJournal, ZOLT_Side::kUndo);
    return true;
}

bool CZOLT_Journal::Rollback() {
    if (!m_pFile) return true;
    std::unique_ptr<CZOLT_xFile> file = std::move(m_pFile);
    m_Saved.clear();
    if (!m_bTouched) {
        file->Close();
        if (m_Side.Remove(ZOLT_Side::kJournal)) return true;
        return Fail(ZT("删除日志文件失败: ") + m_Side.Name(ZOLT_Side::kJournal));
    }
    std::string strError;
    if (!RollBackFrom(*file, m_Image, m_Side, strError)) return Fail(strError);
    return true;
}

bool CZOLT_Journal::Recover(CZOLT_xFile& image, CZOLT_SideFiles& side, Recovery& result, std::string& strError) {
    result = Recovery::kNone;
    if (!side.Exists(ZOLT_Side::kJournal)) return true;
    std::unique_ptr<CZOLT_xFile> file = side.Open(ZOLT_Side::kJournal);
    Scanned s;
    bool bImageMatches = false;
    if (!file || !Verify(*file, image, s, bImageMatches)) {
        strError = ZT("打开日志文件失败: ") + side.Name(ZOLT_Side::kJournal);
        return false;
    }
    // Nothing of a journal that does not check out is applied: it stays for the user to see.
    if (s.found == Found::kDamaged || s.found == Found::kOldVersion) {
        result = s.found == Found::kDamaged ? Recovery::kDamaged : Recovery::kOldJournal;
        return true;
    }
    if (s.found == Found::kOk && s.nLastKind == kCommit && !s.bRollbackAsked) {
        file->Close();
        if (!side.Rename(ZOLT_Side::kJournal, ZOLT_Side::kUndo)) {
            strError = ZT("整理日志文件失败: ") + side.Name(ZOLT_Side::kJournal);
            return false;
        }
        result = Recovery::kFinished;
        return true;
    }
    // Saved bytes, or a length that grew before any of them were needed, mean the image changed.
    const bool bChanged = s.found == Found::kOk && (s.nSaved > 0 || image.GetFileSize() != s.nOrigLength);
    if (bChanged && !bImageMatches) {
        result = Recovery::kForeign;
        return true;
    }
    if (!RollBackFrom(*file, image, side, strError)) return false;
    if (bChanged) result = Recovery::kRolledBack;
    return true;
}

CZOLT_Journal::UndoInfo CZOLT_Journal::ProbeUndo(CZOLT_xFile& image, CZOLT_SideFiles& side) {
    UndoInfo info;
    if (!side.Exists(ZOLT_Side::kUndo)) return info;
    info.bPresent = true;
    std::unique_ptr<CZOLT_xFile> undo = side.Open(ZOLT_Side::kUndo);
    Scanned s;
    if (undo) (void)Scan(*undo, s, nullptr);
    if (s.found == Found::kOldVersion) {
        info.strWhy = ZT("撤销数据由旧版本写成,无法核对ISO是否被改动过");
        return info;
    }
    if (!undo || s.found != Found::kOk || s.nLastKind != kCommit || s.bRollbackAsked) {
        info.strWhy = ZT("撤销数据已损坏");
        return info;
    }
    info.nBytes = undo->GetFileSize();
    if (!ImageAsLeft(image, s)) {
        info.strWhy = ZT("ISO在上次操作之后被改动过");
        return info;
    }
    info.bUsable = true;
    return info;
}

bool CZOLT_Journal::Undo(CZOLT_xFile& image, CZOLT_SideFiles& side, std::string& strError) {
    const UndoInfo info = ProbeUndo(image, side);
    if (!info.bUsable) {
        strError = info.bPresent ? ZT("不能撤销: ") + info.strWhy : ZT("没有可撤销的操作");
        return false;
    }
    // Every saved byte must check out before the image is touched.
    {
        std::unique_ptr<CZOLT_xFile> undo = side.Open(ZOLT_Side::kUndo);
        Scanned s;
        if (!undo || !Scan(*undo, s, [](int64_t, const uint8_t*, uint32_t) { return true; }) ||
            s.found != Found::kOk) {
            strError = ZT("不能撤销: 撤销数据已损坏");
            return false;
        }
    }
    // Named as a journal that asks for its rollback, an interrupted undo finishes at the next open;
    // interrupted before the request is sealed, it is undo data again.
    if (!side.Rename(ZOLT_Side::kUndo, ZOLT_Side::kJournal)) {
        strError = ZT("整理日志文件失败: ") + side.Name(ZOLT_Side::kUndo);
        return false;
    }
    std::unique_ptr<CZOLT_xFile> file = side.Open(ZOLT_Side::kJournal);
    Scanned s;
    bool bOk = file && Scan(*file, s, nullptr) && s.found == Found::kOk;
    if (bOk) {
        const Record req = MakeRecord(s.nCount, kRollback, 0, 0, 0);
        s.chain.Update(req.crc, sizeof req.crc);
        bOk = file->WriteAt(s.nEnd, &req, sizeof req) &&
              WriteSeal(*file, s.head, s.nEnd + int64_t(sizeof req), s.nCount + 1, ChainValue(s.chain));
    }
    if (!bOk) {
        strError = ZT("写日志文件失败");
        if (file) file->Close();
        (void)side.Rename(ZOLT_Side::kJournal, ZOLT_Side::kUndo);
        return false;
    }
    return RollBackFrom(*file, image, side, strError);
}
