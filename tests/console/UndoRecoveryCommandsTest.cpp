// undo and the one-line recovery report, end to end through the program.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

#include "console/ConsoleTestSupport.h"
#include "file/ZOLT_CRC32.h"
#include "iso/ZOLT_JournalLayout.h"
#include "tool/UmdTool.h"

namespace {

namespace fs = std::filesystem;

TEST(UndoCommand, UndoesTheLastChangeOnceAndInfoTellsWhetherItCan) {
    zt::TempDir tmp;
    const fs::path image = zt::MakeSampleIso(tmp.path());
    zt::WriteBytes(tmp / "NEW.BIN", zt::RandomBytes(7000, 3));
    EXPECT_NE(ct::RunIn(tmp.path(), "info sample.iso").out.find("undo data: none\n"), std::string::npos);
    ASSERT_EQ(ct::RunIn(tmp.path(), "import sample.iso NEW.BIN").code, 0);
    const std::string before = zt::ReadBytes(image);
    ASSERT_EQ(ct::RunIn(tmp.path(), "replace sample.iso /PSP_GAME/SYSDIR/EBOOT.BIN NEW.BIN").code, 0);
    EXPECT_NE(ct::RunIn(tmp.path(), "info sample.iso").out.find(" bytes, undo restores the image as before its last change\n"),
              std::string::npos);

    const zt::CmdResult undo = ct::RunIn(tmp.path(), "undo sample.iso");
    EXPECT_EQ(undo.code, 0) << undo.err;
    EXPECT_EQ(undo.out, "");
    EXPECT_TRUE(zt::ReadBytes(image) == before);
    EXPECT_EQ(zt::IsoinfoRead(image, "/NEW.BIN"), zt::RandomBytes(7000, 3)) << "the change before stays";

    const zt::CmdResult again = ct::RunIn(tmp.path(), "undo sample.iso");
    EXPECT_EQ(again.code, 1);
    EXPECT_NE(again.err.find("There is no operation to undo"), std::string::npos) << again.err;
    EXPECT_TRUE(zt::ReadBytes(image) == before);
}

// An operation cut off after its first image write leaves its journal; the next start of the
// program, a command or the console mode, puts the image back and says so in one line.
TEST(Recovery, ReportedInOneLineByCommandsAndTheConsoleMode) {
    struct Case {
        const char* args;
        bool toStdout;  // the console mode reports on standard output, commands on standard error
    };
    for (const Case& c : {Case{"ls sample.iso", false}, Case{"--iso=sample.iso --file=NEW.BIN", true}}) {
        SCOPED_TRACE(c.args);
        zt::TempDir tmp;
        const fs::path image = zt::MakeSampleIso(tmp.path());
        zt::WriteBytes(tmp / "NEW.BIN", "new");
        const std::string before = zt::ReadBytes(image);
        const pid_t pid = ::fork();
        if (pid == 0) {
            CUmdTool tool;
            if (!tool.Open(image, true, 2)) ::_exit(2);
            CZOLT_ISO_Raw::Txn txn(*tool.Image());
            const std::string junk(2048, 'x');
            if (!tool.Image()->WriteSector(junk.data(), 17)) ::_exit(3);
            ::_exit(0);  // no unwinding: as if killed
        }
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        ASSERT_FALSE(zt::ReadBytes(image) == before);

        const zt::CmdResult r = ct::RunIn(tmp.path(), c.args);
        EXPECT_EQ(r.code, 0) << r.err;
        const std::string line = c.toStdout ? "An interrupted operation was found; the ISO was restored to its state before that operation\n"
                                            : "sample.iso: An interrupted operation was found; the ISO was restored to its state before that operation\n";
        EXPECT_NE((c.toStdout ? r.out : r.err).find(line), std::string::npos) << r.out << r.err;
        if (!c.toStdout) {
            EXPECT_TRUE(zt::ReadBytes(image) == before);
        }
        EXPECT_FALSE(fs::exists(tmp / "sample.iso.zolt-journal"));
    }
}

// A replace of DATA.BIN in place, left unfinished by a process that ended inside it: the
// image is half changed and its journal holds DATA.BIN's old sectors and the folder's.
void InterruptReplace(const fs::path& image, const fs::path& source) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        CUmdTool tool;
        if (!tool.Open(image, true, 2)) ::_exit(2);
        CZOLT_ISO_Raw::Txn unfinished(*tool.Image());
        ::_exit(tool.ReplaceFile("/PSP_GAME/USRDIR", "DATA.BIN", source) ? 0 : 3);  // no unwinding
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// Where the journal's first record ends.
int64_t FirstRecordEnd(const std::string& journal) {
    namespace jl = zolt::journal;
    const auto* r = reinterpret_cast<const jl::Record*>(journal.data() + jl::kRecordsStart);
    return jl::kRecordsStart + int64_t(sizeof *r) + (zolt::GetLE32(r->kind) == jl::kData ? zolt::GetLE32(r->len) : 0);
}

size_t Count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// A journal that does not check out, or that names another image, is applied to nothing: it
// stays as it is, the image opens for reading only and is not written, reading commands work
// and say so once, writing commands fail with the same words.
TEST(Recovery, AJournalThatDoesNotCheckOutOrNamesAnotherImageIsNotApplied) {
    struct Case {
        const char* what;
        std::function<void(const fs::path& journal, const fs::path& image, const fs::path& other)> spoil;
        const char* found;
    };
    const char* const kDamaged = "its journal file is damaged";
    const Case cases[] = {
        {"journal cut to half",
         [](const fs::path& j, const fs::path&, const fs::path&) { fs::resize_file(j, fs::file_size(j) / 2); },
         kDamaged},
        {"one byte of a saved sector changed",
         [](const fs::path& j, const fs::path&, const fs::path&) {
             std::string bytes = zt::ReadBytes(j);
             bytes[size_t(zolt::journal::kRecordsStart) + sizeof(zolt::journal::Record) + 100] ^= 1;
             zt::WriteBytes(j, bytes);
         },
         kDamaged},
        {"journal cut where a record ends",
         [](const fs::path& j, const fs::path&, const fs::path&) {
             const int64_t nEnd = FirstRecordEnd(zt::ReadBytes(j));
             ASSERT_LT(nEnd, int64_t(fs::file_size(j)));
             fs::resize_file(j, uint64_t(nEnd));
         },
         kDamaged},
        {"journal of the version before, which has no seal to check",
         [](const fs::path& j, const fs::path&, const fs::path&) {
             std::string bytes = zt::ReadBytes(j);
             zolt::PutLE32(reinterpret_cast<uint8_t*>(bytes.data()) + offsetof(zolt::journal::Head, version), 1);
             zt::WriteBytes(j, bytes);
         },
         "its journal file was written by an older version and cannot be checked"},
        {"image file replaced by another image of the same size",
         [](const fs::path&, const fs::path& image, const fs::path& other) {
             ASSERT_EQ(fs::file_size(other), fs::file_size(image));
             fs::copy_file(other, image, fs::copy_options::overwrite_existing);
         },
         "its journal file does not belong to this ISO (the size or the volume descriptor differs)"},
    };
    zt::TempDir shared;
    // Another game of the same size: the same names and sizes, another DATA.BIN and volume name.
    std::vector<zt::TreeItem> other = zt::SampleTree();
    for (zt::TreeItem& item : other)
        if (item.path == "PSP_GAME/USRDIR/DATA.BIN") item.content = zt::RandomBytes(item.content.size(), 99);
    zt::WriteTree(shared / "tree", other);
    zt::MakeIso(shared / "tree", shared / "other.iso", "-V OTHERGAME");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        zt::TempDir tmp;
        const fs::path image = zt::MakeSampleIso(tmp.path());
        const fs::path journal = CZOLT_DiskSideFiles::PathFor(image, ZOLT_Side::kJournal);
        zt::WriteBytes(tmp / "NEW.BIN", zt::RandomBytes(10000, 8));
        InterruptReplace(image, tmp / "NEW.BIN");
        ASSERT_TRUE(fs::exists(journal));
        c.spoil(journal, image, shared / "other.iso");
        const std::string imageLeft = zt::ReadBytes(image), journalLeft = zt::ReadBytes(journal);
        const std::string note = std::string("sample.iso: An interrupted operation was found, but ") + c.found +
                                 "; nothing was recovered: the ISO may be half written and was opened read-only. The journal file was kept: ";

        const zt::CmdResult ls = ct::RunIn(tmp.path(), "ls sample.iso /PSP_GAME/USRDIR");
        EXPECT_EQ(ls.code, 0) << ls.err;
        EXPECT_EQ(Count(ls.err, note), 1u) << ls.err;
        EXPECT_NE(ls.out.find("DATA.BIN"), std::string::npos) << ls.out;
        const zt::CmdResult replace = ct::RunIn(tmp.path(), "replace sample.iso /F1.BIN NEW.BIN");
        EXPECT_EQ(replace.code, 1);
        EXPECT_NE(replace.err.find(note), std::string::npos) << replace.err;

        EXPECT_TRUE(zt::ReadBytes(image) == imageLeft) << "the image was written";
        EXPECT_TRUE(zt::ReadBytes(journal) == journalLeft) << "the journal was changed or removed";
        EXPECT_FALSE(fs::exists(CZOLT_DiskSideFiles::PathFor(image, ZOLT_Side::kUndo)));
    }
}

// Records after the sealed part are the torn tail of an interruption: the image writes they
// were to protect never happened, so recovery leaves them out, even whole ones.
TEST(Recovery, RecordsPastTheSealedPartAreLeftOut) {
    namespace jl = zolt::journal;
    zt::TempDir tmp;
    const fs::path image = zt::MakeSampleIso(tmp.path());
    const fs::path journal = CZOLT_DiskSideFiles::PathFor(image, ZOLT_Side::kJournal);
    const std::string before = zt::ReadBytes(image);
    zt::WriteBytes(tmp / "NEW.BIN", zt::RandomBytes(10000, 8));
    InterruptReplace(image, tmp / "NEW.BIN");
    std::string bytes = zt::ReadBytes(journal);
    const auto* head = reinterpret_cast<const jl::Head*>(bytes.data());
    // A whole record that would put 'Z's over sector 20, then half of another.
    const std::string data(2048, 'Z');
    jl::Record r{};
    zolt::PutLE32(r.kind, jl::kData);
    zolt::PutLE32(r.seq, zolt::GetLE32(head->sealedCount));
    jl::PutLE64(r.pos, 20 * 2048);
    zolt::PutLE32(r.len, uint32_t(data.size()));
    zolt::PutLE32(r.dataCrc, ZOLT_Crc32(data.data(), data.size()));
    zolt::PutLE32(r.crc, ZOLT_Crc32(&r, offsetof(jl::Record, crc)));
    bytes.resize(size_t(jl::GetLE64(head->sealedEnd)));
    bytes.append(reinterpret_cast<const char*>(&r), sizeof r).append(data).append(reinterpret_cast<const char*>(&r), 20);
    zt::WriteBytes(journal, bytes);

    const zt::CmdResult r1 = ct::RunIn(tmp.path(), "ls sample.iso");
    EXPECT_EQ(r1.code, 0) << r1.err;
    EXPECT_NE(r1.err.find("sample.iso: An interrupted operation was found; the ISO was restored to its state before that operation\n"), std::string::npos) << r1.err;
    EXPECT_TRUE(zt::ReadBytes(image) == before);
    EXPECT_FALSE(fs::exists(journal));
}

}  // namespace
