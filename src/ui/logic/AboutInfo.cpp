#include "ui/logic/AboutInfo.h"

#include <system_error>
#include <vector>

#include "file/ZOLT_Lang.h"
#include "ui/logic/UiTexts.h"

namespace fs = std::filesystem;

std::string ZOLT_FileUrl(const fs::path& path, const std::string& strFragment) {
    std::error_code ec;
    const std::u8string u8 = fs::absolute(path, ec).generic_u8string();
    std::string strPath(u8.begin(), u8.end());
    for (char& c : strPath)
        if (c == '\\') c = '/';
    if (strPath.empty() || strPath.front() != '/') strPath = std::string(1, '/') + strPath;  // "C:/..." becomes "/C:/..."
    std::string strUrl = "file://";
    static const char kHex[] = "0123456789ABCDEF";
    for (unsigned char c : strPath) {
        const bool bPlain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                            c == '/' || c == '-' || c == '_' || c == '.' || c == '~' || c == ':';
        if (bPlain) {
            strUrl += char(c);
        } else {
            strUrl += '%';
            strUrl += kHex[c >> 4];
            strUrl += kHex[c & 15];
        }
    }
    if (!strFragment.empty()) strUrl += "#" + strFragment;
    return strUrl;
}

// The documents travel with the program: where an installation puts them (relative to the
// program, so any install prefix works), else beside it and in the folders above it.
static fs::path FindShippedDoc(const fs::path& programDir, const char* pName) {
    std::error_code ec;
    std::vector<fs::path> roots{(programDir / ".." / "share" / "doc" / "zolt-umd").lexically_normal()};
    fs::path dir = programDir;
    for (int i = 0; i < 4; ++i) {
        roots.push_back(dir);
        if (!dir.has_relative_path()) break;
        dir = dir.parent_path();
    }
    for (const fs::path& root : roots) {
        const fs::path candidate = root / fs::u8path(pName);
        if (fs::is_regular_file(candidate, ec)) return fs::absolute(candidate, ec).lexically_normal();
    }
    return {};
}

AboutInfo ZOLT_MakeAboutInfo(const fs::path& programDir) {
    AboutInfo info;
    info.strCaption = ZT("关于本软件");
    info.strVersion = std::string(ui_text::kProductName) + "\r\nv" + ui_text::kVersion;
    // The command-line guide is its own document when shipped so, else the README's section. The
    // Windows zip ships the README as README.txt (what its editors open), without sections to link.
    fs::path readme = FindShippedDoc(programDir, "README.md");
    const bool bText = readme.empty();
    if (bText) readme = FindShippedDoc(programDir, "README.txt");
    const std::string strReadme = bText ? "README.txt" : "README.md";
    const fs::path guide = FindShippedDoc(programDir, "docs/command-line.md");
    if (!readme.empty()) info.links.push_back({ZT("项目说明 : "), ZOLT_FileUrl(readme), strReadme});
    if (!guide.empty())
        info.links.push_back({ZT("命令行说明 : "), ZOLT_FileUrl(guide), "command-line.md"});
    else if (!readme.empty() && !bText)
        info.links.push_back({ZT("命令行说明 : "), ZOLT_FileUrl(readme, "command-line"), "README.md#command-line"});
    // The licence: the zip's LICENCE.txt, the source tree's LICENCE, the package's copyright.
    for (const char* pName : {"LICENCE.txt", "LICENCE", "copyright"}) {
        const fs::path licence = FindShippedDoc(programDir, pName);
        if (licence.empty()) continue;
        info.links.push_back({ZT("许可证 : "), ZOLT_FileUrl(licence), "GPL-3.0-or-later"});
        break;
    }
    info.strCredit = ZT("ZOLT 制作组 (ZOLT_UMD)\r\n光盘小匠");
    return info;
}
