#pragma once
// A machine that loses power: an image file and its side files (journal, undo data) in memory,
// every change counted, and after a chosen number of changes nothing more reaches them. What
// is left afterwards is either what the last flushes made durable (the disk cache is lost) or
// every byte written (the cache reached the disk, as after a kill). Put the image file in front
// of an image object's m_pIo and the side files in its m_pSide, run one operation, then write
// the state left by the power cut to disk and open it again.
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "file/ZOLT_SideFiles.h"
#include "file/ZOLT_xFile.h"
#include "support/Fixtures.h"

namespace zt {

class CrashWorld {
public:
    struct Stored {
        std::string cur;  // what the program sees
        std::string dur;  // what survives a power cut
        bool exists = true;
    };

    explicit CrashWorld(std::string image) { m_Image.cur = m_Image.dur = std::move(image); }

    // Changes allowed before the power goes; -1: never.
    int64_t budget = -1;
    int64_t changes = 0;  // changes made so far
    int64_t lastImageChange = 0;  // the number of the last change made to the image
    int64_t sideFlushes = 0;      // flushes of the journal and undo files

    // False once the power is gone; otherwise counts one change.
    bool Change() {
        if (m_bDead || budget == 0) {
            m_bDead = true;
            return false;
        }
        if (budget > 0) --budget;
        ++changes;
        return true;
    }
    bool Dead() const { return m_bDead; }
    Stored& Image() { return m_Image; }
    std::shared_ptr<Stored>& Side(ZOLT_Side side) { return m_Side[side]; }

    // The files as the next start finds them: the image, and the side files beside it. The
    // disk may have written back any cached bytes before the cut, the image's and the side
    // files' independently, so each may be left as flushed or as written.
    void LeaveOnDisk(const fs::path& image, bool bImageCacheLost, bool bSideCacheLost) {
        WriteBytes(image, bImageCacheLost ? m_Image.dur : m_Image.cur);
        for (ZOLT_Side side : {ZOLT_Side::kJournal, ZOLT_Side::kUndo}) {
            const fs::path p = CZOLT_DiskSideFiles::PathFor(image, side);
            std::error_code ec;
            fs::remove(p, ec);
            const std::shared_ptr<Stored>& s = m_Side[side];
            if (s && s->exists) WriteBytes(p, bSideCacheLost ? s->dur : s->cur);
        }
    }

private:
    Stored m_Image;
    std::map<ZOLT_Side, std::shared_ptr<Stored>> m_Side;
    bool m_bDead = false;
};

// One stored file of the world; writes and flushes count as changes.
class CrashFile : public CZOLT_xFile {
public:
    CrashFile(CrashWorld& world, CrashWorld::Stored& stored, bool bImage,
              std::shared_ptr<CrashWorld::Stored> keep = nullptr)
        : m_World(world), m_Stored(stored), m_bImage(bImage), m_Keep(std::move(keep)) {}

    uint32_t Read(void* pBuf, uint32_t n) override {
        if (m_nPos >= int64_t(m_Stored.cur.size())) return 0;
        const size_t got = std::min<size_t>(n, m_Stored.cur.size() - size_t(m_nPos));
        std::memcpy(pBuf, m_Stored.cur.data() + m_nPos, got);
        m_nPos += int64_t(got);
        return uint32_t(got);
    }
    uint32_t Write(const void* pBuf, uint32_t n) override {
        if (n == 0) return 0;
        if (!Changed()) return 0;
        if (m_Stored.cur.size() < size_t(m_nPos) + n) m_Stored.cur.resize(size_t(m_nPos) + n, '\0');
        std::memcpy(m_Stored.cur.data() + m_nPos, pBuf, n);
        m_nPos += n;
        return n;
    }
    void Close() override {}
    int64_t GetFileSize() override { return int64_t(m_Stored.cur.size()); }
    bool SetFileLength(int64_t n) override {
        if (!Changed()) return false;
        m_Stored.cur.resize(size_t(n), '\0');
        return true;
    }
    int64_t Tell() override { return m_nPos; }
    bool Seek(int64_t nPos) override {
        m_nPos = nPos;
        return nPos >= 0;
    }
    uint32_t GetCRC32() override { return 0; }
    bool IsOpen() override { return true; }
    bool CanRead() override { return true; }
    bool CanWrite() override { return true; }
    bool Flush() override {
        if (!Changed()) return false;
        if (!m_bImage) ++m_World.sideFlushes;
        m_Stored.dur = m_Stored.cur;
        return true;
    }
    bool Reserve(int64_t nBytes) override { return nBytes <= GetFileSize() || SetFileLength(nBytes); }

private:
    bool Changed() {
        if (!m_World.Change()) return false;
        if (m_bImage) m_World.lastImageChange = m_World.changes;
        return true;
    }
    CrashWorld& m_World;
    CrashWorld::Stored& m_Stored;
    bool m_bImage;
    std::shared_ptr<CrashWorld::Stored> m_Keep;  // a side file outlives its removal while open
    int64_t m_nPos = 0;
};

// The journal and undo files of the world. Creating, removing and renaming are durable when
// they succeed, as the disk kind makes them by flushing the folder.
class CrashSideFiles : public CZOLT_SideFiles {
public:
    explicit CrashSideFiles(CrashWorld& world) : m_World(world) {}

    std::unique_ptr<CZOLT_xFile> Create(ZOLT_Side side) override {
        if (!m_World.Change()) return nullptr;
        m_World.Side(side) = std::make_shared<CrashWorld::Stored>();
        return Open(side);
    }
    std::unique_ptr<CZOLT_xFile> Open(ZOLT_Side side) override {
        if (!Exists(side)) return nullptr;
        return std::make_unique<CrashFile>(m_World, *m_World.Side(side), false, m_World.Side(side));
    }
    bool Exists(ZOLT_Side side) override { return m_World.Side(side) && m_World.Side(side)->exists; }
    bool Remove(ZOLT_Side side) override {
        if (!m_World.Change()) return false;
        m_World.Side(side).reset();
        return true;
    }
    bool Rename(ZOLT_Side from, ZOLT_Side to) override {
        if (!Exists(from) || !m_World.Change()) return false;
        m_World.Side(to) = std::move(m_World.Side(from));
        return true;
    }
    std::string Name(ZOLT_Side side) const override { return side == ZOLT_Side::kJournal ? "journal" : "undo"; }

private:
    CrashWorld& m_World;
};

}  // namespace zt
