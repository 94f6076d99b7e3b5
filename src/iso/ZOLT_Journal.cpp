#include "iso/ZOLT_Journal.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <vector>

#include "file/ZOLT_CRC32.h"
#include "iso/ZOLT_JournalLayout.h"

using namespace zolt;
using namespace zolt::journal;

namespace {

bool ReadAt(CZOLT_xFile& f, int64_t nPos, void* pBuf, uint32_t nLen) {
    if (!f.Seek(nPos)) return false;
    auto* p = static_cast<uint8_t*>(pBuf);
    for (uint32_t nDone = 0; nDone < nLen;) {
        const uint32_t n = f.Read(p + nDone, nLen - nDone);
        if (n == 0) return false;
        nDone += n;
    }
    return true;
}

bool WriteAt(CZOLT_xFile& f, int64_t nPos, const void* pBuf, uint32_t nLen) {
    if (!f.Seek(nPos)) return false;
    const auto* p = static_cast<const uint8_t*>(pBuf);
    for (uint32_t nDone = 0; nDone < nLen;) {
        const uint32_t n = f.Write(p + nDone, nLen - nDone);
        if (n == 0) return false;
        nDone += n;
    }
    return true;
}

bool AllZero(const uint8_t* p, size_t n) {
    return n == 0 || (p[0] == 0 && std::memcmp(p, p + 1, n - 1) == 0);
}

void SealRecord(Record& r) { PutLE32(r.crc, ZOLT_Crc32(&r, offsetof(Record, crc))); }
bool RecordSealed(const Record& r) { return GetLE32(r.crc) == ZOLT_Crc32(&r, offsetof(Record, crc)); }

// What a walk over a journal found. Records end at the first that is torn or out of place.
struct Scanned {
    bool bHeadOk = false;
    int64_t nOrigLength = 0;
    bool bPriorUndoValid = false;
    int64_t nEnd = sizeof(Head);  // where the next record goes
    uint32_t nNextSeq = 0;
    uint32_t nLastKind = 0;
    int64_t nLastPos = 0;
    int64_t nLastStamp = 0;
    bool bRollbackAsked = false;
};

// Saved bytes are handed to onData (zeros expanded); data is only read and checked when
// onData is given, so probing undo data stays cheap.
using DataFn = std::function<bool(int64_t nPos, const uint8_t* pData, uint32_t nLen)>;

bool Scan(CZOLT_xFile& f, Scanned& s, const DataFn& onData) {
    Head head{};
    if (!ReadAt(f, 0, &head, sizeof head) || std::memcmp(head.magic, kMagic, sizeof kMagic) != 0 ||
        GetLE32(head.version) != kVersion || GetLE32(head.crc) != ZOLT_Crc32(&head, offsetof(Head, crc)))
        return true;  // never finished: no image write depended on it
    s.bHeadOk = true;
    s.nOrigLength = int64_t(GetLE64(head.origLength));
    s.bPriorUndoValid = GetLE32(head.priorUndoValid) == 1;
    if (s.nOrigLength < 0) {
        s.bHeadOk = false;
        return true;
    }
    const int64_t nFileSize = f.GetFileSize();
    std::vector<uint8_t> data;
    for (;;) {
        Record r{};
        if (s.nEnd + int64_t(sizeof r) > nFileSize || !ReadAt(f, s.nEnd, &r, sizeof r) || !RecordSealed(r)) break;
        const uint32_t nKind = GetLE32(r.kind), nLen = GetLE32(r.len);
        const int64_t nPos = int64_t(GetLE64(r.pos));
        if (GetLE32(r.seq) != s.nNextSeq || nKind < kData || nKind > kRollback) break;
        int64_t nNext = s.nEnd + int64_t(sizeof r);
        if (nKind == kData || nKind == kZeros) {
            if (nLen == 0 || nLen > kMaxRecordData || nPos < 0 || nPos + nLen > s.nOrigLength) break;
            if (nKind == kData) nNext += nLen;
            if (nNext > nFileSize) break;
            if (onData) {
                data.assign(nLen, 0);
                if (nKind == kData && (!ReadAt(f, s.nEnd + int64_t(sizeof r), data.data(), nLen) ||
                                       ZOLT_Crc32(data.data(), nLen) != GetLE32(r.dataCrc)))
                    break;
                if (!onData(nPos, data.data(), nLen)) return false;
            }
        }
        if (nKind == kRollback) s.bRollbackAsked = true;
        s.nLastKind = nKind;
        s.nLastPos = nPos;
        s.nLastStamp = int64_t(GetLE64(r.stamp));
        s.nEnd = nNext;
        ++s.nNextSeq;
    }
    return true;
}

bool AppendRecord(CZOLT_xFile& f, Scanned& s, uint32_t nKind, int64_t nPos, int64_t nStamp) {
    Record r{};
    PutLE32(r.kind, nKind);
    PutLE32(r.seq, s.nNextSeq);
    PutLE64(r.pos, uint64_t(nPos));
    PutLE64(r.stamp, uint64_t(nStamp));
    SealRecord(r);
    if (!WriteAt(f, s.nEnd, &r, sizeof r) || !f.Flush()) return false;
    s.nEnd += sizeof r;
    ++s.nNextSeq;
    return true;
}

// Undo data that ended with a commit at the image's present length gets the image's present
// stamp: after a rolled-back operation the bytes are what the undo data was made for again.
void Restamp(CZOLT_xFile& image, CZOLT_SideFiles& side) {
    std::unique_ptr<CZOLT_xFile> undo = side.Open(ZOLT_Side::kUndo);
    Scanned s;
    int64_t nStamp = 0;
    if (!undo || !Scan(*undo, s, nullptr) || !s.bHeadOk || s.nLastKind != kCommit ||
        s.nLastPos != image.GetFileSize() || !side.ImageStamp(nStamp))
        return;
    (void)AppendRecord(*undo, s, kCommit, s.nLastPos, nStamp);
}

// Writes every saved byte back and cuts the image to its original length. Doing it twice does
// no harm, so an interrupted rollback is simply done again at the next open.
bool RollBackFrom(CZOLT_xFile& journalFile, CZOLT_xFile& image, CZOLT_SideFiles& side, std::string& strError) {
    Scanned s;
    const bool bOk = Scan(journalFile, s, [&](int64_t nPos, const uint8_t* p, uint32_t n) {
        return WriteAt(image, nPos, p, n);
    });
    if (!bOk || (s.bHeadOk && (!image.SetFileLength(s.nOrigLength) || !image.Flush()))) {
        strError = "恢复ISO原内容失败";
        return false;
    }
    journalFile.Close();
    if (s.bHeadOk && s.bPriorUndoValid) Restamp(image, side);
    if (!side.Remove(ZOLT_Side::kJournal)) {
        strError = "删除日志文件失败: " + side.Name(ZOLT_Side::kJournal);
        return false;
    }
    return true;
}

}  // namespace

CZOLT_Journal::CZOLT_Journal(CZOLT_xFile& image, CZOLT_SideFiles& side) : m_Image(image), m_Side(side) {}

CZOLT_Journal::~CZOLT_Journal() = default;

bool CZOLT_Journal::Fail(std::string strText) {
    m_strError = std::move(strText);
    return false;
}

bool CZOLT_Journal::Start() {
    m_nOrigLength = m_Image.GetFileSize();
    if (m_nOrigLength < 0) return Fail("读取ISO大小失败");
    const bool bPriorUndoValid = ProbeUndo(m_Image, m_Side).bUsable;
    m_pFile = m_Side.Create(ZOLT_Side::kJournal);
    if (!m_pFile) return Fail("无法创建日志文件: " + m_Side.Name(ZOLT_Side::kJournal));
    Head head{};
    std::memcpy(head.magic, kMagic, sizeof kMagic);
    PutLE32(head.version, kVersion);
    PutLE64(head.origLength, uint64_t(m_nOrigLength));
    PutLE32(head.priorUndoValid, bPriorUndoValid ? 1 : 0);
    PutLE32(head.crc, ZOLT_Crc32(&head, offsetof(Head, crc)));
    if (!WriteAt(*m_pFile, 0, &head, sizeof head)) return Fail("写日志文件失败");
    m_nAppendPos = sizeof head;
    m_bDirty = true;
    return true;
}

bool CZOLT_Journal::Append(uint32_t nKind, int64_t nPos, uint32_t nLen, const uint8_t* pData, int64_t nStamp) {
    Record r{};
    PutLE32(r.kind, nKind);
    PutLE32(r.seq, m_nSeq);
    PutLE64(r.pos, uint64_t(nPos));
    PutLE32(r.len, nLen);
    if (nKind == kData) PutLE32(r.dataCrc, ZOLT_Crc32(pData, nLen));
    PutLE64(r.stamp, uint64_t(nStamp));
    SealRecord(r);
    if (!WriteAt(*m_pFile, m_nAppendPos, &r, sizeof r) ||
        (nKind == kData && !WriteAt(*m_pFile, m_nAppendPos + int64_t(sizeof r), pData, nLen)))
        return Fail("写日志文件失败");
    m_nAppendPos += int64_t(sizeof r) + (nKind == kData ? nLen : 0);
    ++m_nSeq;
    m_bDirty = true;
    return true;
}

bool CZOLT_Journal::SaveRun(int64_t nPos, int64_t nLen) {
    std::vector<uint8_t> buf(size_t(std::min<int64_t>(nLen, kMaxRecordData)));
    while (nLen > 0) {
        const auto n = uint32_t(std::min<int64_t>(nLen, kMaxRecordData));
        if (!ReadAt(m_Image, nPos, buf.data(), n)) return Fail("读ISO失败,无法保存原内容");
        const bool bZero = AllZero(buf.data(), n);
        if (!Append(bZero ? kZeros : kData, nPos, n, buf.data(), 0)) return false;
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
    if (m_bDirty && !m_pFile->Flush()) return Fail("写日志文件失败");
    m_bDirty = false;
    m_bTouched = true;
    return true;
}

bool CZOLT_Journal::Commit() {
    if (!m_pFile) return true;  // nothing was written
    int64_t nStamp = 0;
    if (!m_Image.Flush()) return Fail("ISO写入磁盘失败");
    const int64_t nLength = m_Image.GetFileSize();
    if (nLength < 0 || !m_Side.ImageStamp(nStamp)) return Fail("读取ISO信息失败");
    if (!Append(kCommit, nLength, 0, nullptr, nStamp) || !m_pFile->Flush()) return Fail("写日志文件失败");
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
        return Fail("删除日志文件失败: " + m_Side.Name(ZOLT_Side::kJournal));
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
    if (!file || !Scan(*file, s, nullptr)) {
        strError = "打开日志文件失败: " + side.Name(ZOLT_Side::kJournal);
        return false;
    }
    if (s.bHeadOk && s.nLastKind == kCommit && !s.bRollbackAsked) {
        file->Close();
        if (!side.Rename(ZOLT_Side::kJournal, ZOLT_Side::kUndo)) {
            strError = "整理日志文件失败: " + side.Name(ZOLT_Side::kJournal);
            return false;
        }
        result = Recovery::kFinished;
        return true;
    }
    // Saved bytes, or a length that grew before any of them were needed, mean the image changed.
    const bool bChanged = s.bHeadOk && (s.nNextSeq > 0 || image.GetFileSize() != s.nOrigLength);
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
    int64_t nStamp = 0;
    if (!undo || !Scan(*undo, s, nullptr) || !s.bHeadOk || s.nLastKind != kCommit) {
        info.strWhy = "撤销数据已损坏";
        return info;
    }
    info.nBytes = undo->GetFileSize();
    if (s.nLastPos != image.GetFileSize() || !side.ImageStamp(nStamp) || nStamp != s.nLastStamp) {
        info.strWhy = "ISO在上次操作之后被改动过";
        return info;
    }
    info.bUsable = true;
    return info;
}

bool CZOLT_Journal::Undo(CZOLT_xFile& image, CZOLT_SideFiles& side, std::string& strError) {
    const UndoInfo info = ProbeUndo(image, side);
    if (!info.bUsable) {
        strError = info.bPresent ? "不能撤销: " + info.strWhy : "没有可撤销的操作";
        return false;
    }
    // Named as a journal that asks for its rollback, an interrupted undo finishes at the next open;
    // interrupted before the request is on disk, it is undo data again.
    if (!side.Rename(ZOLT_Side::kUndo, ZOLT_Side::kJournal)) {
        strError = "整理日志文件失败: " + side.Name(ZOLT_Side::kUndo);
        return false;
    }
    std::unique_ptr<CZOLT_xFile> file = side.Open(ZOLT_Side::kJournal);
    Scanned s;
    if (!file || !Scan(*file, s, nullptr) || !AppendRecord(*file, s, kRollback, 0, 0)) {
        strError = "写日志文件失败";
        if (file) file->Close();
        (void)side.Rename(ZOLT_Side::kJournal, ZOLT_Side::kUndo);
        return false;
    }
    return RollBackFrom(*file, image, side, strError);
}
