#pragma once
// Helpers of the end-to-end tests of the console mode and the commands: run the built
// program inside a scratch folder and read results back with tools of other authors.
#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/Fixtures.h"

namespace ct {

namespace fs = std::filesystem;

// Runs the built program in dir with args, which is shell text (quote what needs it).
inline zt::CmdResult RunIn(const fs::path& dir, const std::string& args) {
    return zt::RunCmd("cd " + zt::ShellQuote(dir.string()) + " && " + zt::ShellQuote(zt::ProgramPath().string()) +
                      " " + args);
}

// Replaces every "{KEY}" of text with value.
inline std::string Expand(std::string text, const std::string& key, const std::string& value) {
    const std::string token = "{" + key + "}";
    for (size_t pos = text.find(token); pos != std::string::npos; pos = text.find(token, pos + value.size()))
        text.replace(pos, token.size(), value);
    return text;
}

// Every file and folder of a 2048-byte image read by pycdlib, one line each, sorted:
// d|f TAB first sector TAB size TAB YYYY-MM-DD HH:MM:SS TAB /PATH.
inline std::string PycdlibListing(const fs::path& image) {
    static const char* const kScript = R"PY(
import sys, pycdlib
iso = pycdlib.PyCdlib()
iso.open(sys.argv[1])
lines = []
for top, dirs, files in iso.walk(iso_path='/'):
    for kind, names in (('d', dirs), ('f', files)):
        for name in names:
            path = top.rstrip('/') + '/' + name
            rec = iso.get_record(iso_path=path)
            d = rec.date
            lines.append('%s\t%d\t%d\t%04d-%02d-%02d %02d:%02d:%02d\t%s' % (kind, rec.extent_location(),
                         rec.data_length, 1900 + d.years_since_1900, d.month, d.day_of_month, d.hour,
                         d.minute, d.second, path))
for line in sorted(lines):
    print(line)
)PY";
    const zt::CmdResult r =
        zt::RunCmd("/usr/bin/python3 -c " + zt::ShellQuote(kScript) + " " + zt::ShellQuote(image.string()));
    if (r.code != 0) throw std::runtime_error("pycdlib: " + r.err);
    return r.out;
}

// Lines of text sorted (to compare listings whose order differs).
inline std::string SortedLines(const std::string& text) {
    std::vector<std::string> lines;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(pos, end - pos));
        pos = end + 1;
    }
    std::sort(lines.begin(), lines.end());
    std::string out;
    for (const std::string& line : lines) out += line + "\n";
    return out;
}

// Bytes of the file isoPath of a 2048-byte image overwritten in place from byte nAt of its
// content on, as an edit by hand would (found by the independent reader). Throws when the image
// has no such file.
inline void EditFileInPlace(const fs::path& image, const std::string& isoPath, size_t nAt, const std::string& bytes) {
    for (const zt::IsoItem& item : zt::IndependentList(image)) {
        if (item.path != isoPath) continue;
        std::string data = zt::ReadBytes(image);
        data.replace(size_t(item.lba) * 2048 + nAt, bytes.size(), bytes);
        zt::WriteBytes(image, data);
        return;
    }
    throw std::runtime_error(isoPath + " not in " + image.string());
}

// A suite whose fixtures are made once, in one scratch folder, for all its tests: Suite's
// SetUpTestSuite calls MakeDir() first.
template <class Suite>
class SharedDirSuite : public ::testing::Test {
public:
    static void MakeDir() { s_pDir = new zt::TempDir; }
    static void TearDownTestSuite() {
        delete s_pDir;
        s_pDir = nullptr;
    }
    static fs::path Dir() { return s_pDir->path(); }
    static std::string Q(const fs::path& p) { return zt::ShellQuote(p.string()); }
    static zt::CmdResult Run(const std::string& args) { return RunIn(Dir(), args); }
    // A fresh copy of an image of the folder, without side files of an earlier copy.
    static fs::path Copy(const std::string& from, const std::string& to) {
        fs::copy_file(Dir() / from, Dir() / to, fs::copy_options::overwrite_existing);
        for (const char* pSide : {".zolt-undo", ".zolt-journal"}) fs::remove(Dir() / (to + pSide));
        return Dir() / to;
    }

private:
    static inline zt::TempDir* s_pDir = nullptr;
};

}  // namespace ct
