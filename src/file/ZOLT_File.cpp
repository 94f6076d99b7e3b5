// The disk file kind's parts that only use its own operations; the system calls are in the
// platform halves (ZOLT_File_posix.cpp, ZOLT_File_win.cpp).
#include "file/ZOLT_File.h"

#include <memory>
#include <new>

#include "file/ZOLT_CRC32.h"
#include "file/ZOLT_Lang.h"

namespace {

constexpr int64_t kCrcPiece = 33554432;  // 32 MiB a read when checksumming

}  // namespace

CZOLT_File::~CZOLT_File() { CZOLT_File::Close(); }

// Pieces of at most 32 MiB; a file that ends early (shrunk meanwhile) or a failing read gives
// 0. The position is restored either way.
uint32_t CZOLT_File::GetCRC32() {
    if (!IsOpen()) return 0;
    const int64_t nPos = Tell();
    const int64_t nSize = GetFileSize();
    if (nPos < 0 || nSize < 0 || !Seek(0)) return 0;
    const int64_t nPiece = nSize < kCrcPiece ? nSize : kCrcPiece;
    std::unique_ptr<uint8_t[]> buf(new (std::nothrow) uint8_t[size_t(nPiece ? nPiece : 1)]);
    uint32_t uResult = 0;
    _m_CRC32 crc;
    for (int64_t nLeft = nSize; buf && nLeft > 0;) {
        const auto uWant = uint32_t(nLeft < nPiece ? nLeft : nPiece);
        uint32_t uGot = 0;
        while (uGot < uWant) {
            const uint32_t n = Read(buf.get() + uGot, uWant - uGot);
            if (n == 0) break;
            uGot += n;
        }
        if (uGot != uWant) {
            uResult = 0;
            break;
        }
        uResult = crc.Update(buf.get(), uWant);
        nLeft -= uWant;
    }
    (void)Seek(nPos);
    return uResult;
}

int64_t CZOLT_File::GetFileSize() {
    if (m_nKnownSize >= 0) return m_nKnownSize;
    const int64_t n = SystemFileSize();
    if (m_bKeepSize) m_nKnownSize = n < 0 ? -1 : n;
    return n;
}

bool CZOLT_File::IsOpen() { return m_hFile != kNoHandle; }
bool CZOLT_File::CanRead() { return (m_uAccess & kAccessRead) != 0; }
bool CZOLT_File::CanWrite() { return (m_uAccess & kAccessWrite) != 0; }

void CZOLT_File::SetOpenError(int nErrno, uint32_t uSystemError) {
    m_nLastErrno = nErrno;
    m_uLastSystemError = uSystemError;
}

std::string ZOLT_Holder::Text() const {
    if (nPid == 0) return {};
    const std::string strProcess = ZT("process ") + std::to_string(nPid);
    return strName.empty() ? strProcess : strName + " (" + strProcess + ")";
}
