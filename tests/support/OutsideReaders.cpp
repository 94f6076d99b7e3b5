/*
 * Checks finished images by letting several unrelated programs read them and comparing the results
 * with an expected tree. Each reader's output is turned into one of two common forms: a list of
 * items sorted by path, or a map from path to content in which folders have no value.
 * ExpectImageHolds ties them together: it first reduces a raw image to 2048-byte sectors, then
 * runs isoinfo, 7z, iso-read and, if asked, pycdlib over that view. A reader that fails throws,
 * while differences are reported through gtest.
 */
#include "support/OutsideReaders.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <stdexcept>

namespace zt {

// The result is either image itself or a new file in dir, so dir has to outlive its use.
fs::path PlainView(const fs::path& image, const fs::path& dir) {
    const int mode = DetectRawMode(image);
    if (mode == 0) return image;
    const fs::path plain = dir / (image.filename().string() + ".user.iso");
    ExtractUserData(image, plain, mode);
    return plain;
}

std::vector<IsoItem> IsoinfoList(const fs::path& iso2048) {
    const CmdResult r = RunCmd("isoinfo -l -i " + ShellQuote(iso2048.string()));
    if (r.code != 0) throw std::runtime_error("isoinfo -l: " + r.err);
    std::vector<IsoItem> items;
    std::istringstream lines(r.out);
    std::string line, dir;
    const std::string head = "Directory listing of ";
    while (std::getline(lines, line)) {
        // rfind with position 0 tests for a prefix. Each such heading sets the folder for the
        // entries below it, and its closing slash lets dir + name form the full path.
        if (line.rfind(head, 0) == 0) {
            dir = line.substr(head.size());  // "/" or "/A/B/"
            continue;
        }
        // Only entry lines carry a bracketed part, so headings and blank lines drop out here.
        const size_t open = line.find('['), close = line.find(']');
        if (line.empty() || open == std::string::npos || close == std::string::npos) continue;
        std::istringstream fields(line.substr(0, open));
        std::string perm, links, uid, gid, size;
        fields >> perm >> links >> uid >> gid >> size;
        // The first number in the brackets is the extent; what follows it is ignored.
        std::istringstream ext(line.substr(open + 1, close - open - 1));
        uint32_t lba = 0;
        ext >> lba;
        std::string name = line.substr(close + 1);
        // The name is the rest of the line, and the spaces around it are column padding.
        name.erase(0, name.find_first_not_of(' '));
        name.erase(name.find_last_not_of(' ') + 1);
        if (name == "." || name == "..") continue;
        items.push_back({dir + name, perm[0] == 'd', lba, uint32_t(std::stoul(size))});
    }
    // Sorted like the pycdlib list, so that the two can be compared index by index.
    std::sort(items.begin(), items.end(), [](const IsoItem& a, const IsoItem& b) { return a.path < b.path; });
    return items;
}

std::vector<IsoItem> PycdlibList(const fs::path& iso2048, const fs::path& dumpDir) {
    // The script prints one tab-separated line per entry and, when given a folder, also writes
    // each file's content below it. It makes folders on disk only for files, so an empty folder
    // shows up in the listing but not in the dump.
    const std::string script =
        "import os, sys, pycdlib\n"
        "iso = pycdlib.PyCdlib()\n"
        "iso.open(sys.argv[1])\n"
        "out = sys.argv[2] if len(sys.argv) > 2 else ''\n"
        "def walk(p):\n"
        "    for c in iso.list_children(iso_path=p):\n"
        "        if c.is_dot() or c.is_dotdot(): continue\n"
        "        n = c.file_identifier().decode('latin-1')\n"
        "        q = (p.rstrip('/') + '/' + n)\n"
        "        print('D' if c.is_dir() else 'F', c.extent_location(), c.data_length, q, sep='\\t')\n"
        "        if c.is_dir(): walk(q)\n"
        "        elif out:\n"
        "            d = out + os.path.dirname(q)\n"
        "            os.makedirs(d, exist_ok=True)\n"
        "            with open(out + q, 'wb') as f: iso.get_file_from_iso_fp(f, iso_path=q)\n"
        "walk('/')\n";
    TempDir tmp;
    WriteBytes(tmp / "walk.py", script);
    const CmdResult r = RunCmd("/usr/bin/python3 " + ShellQuote((tmp / "walk.py").string()) + " " +
                               ShellQuote(iso2048.string()) + " " + ShellQuote(dumpDir.string()));
    if (r.code != 0) throw std::runtime_error("pycdlib: " + r.err);
    std::vector<IsoItem> items;
    std::istringstream lines(r.out);
    std::string kind, lba, size, path;
    while (std::getline(lines, kind, '\t') && std::getline(lines, lba, '\t') && std::getline(lines, size, '\t') &&
           std::getline(lines, path, '\n'))
        items.push_back({path, kind == "D", uint32_t(std::stoul(lba)), uint32_t(std::stoul(size))});
    std::sort(items.begin(), items.end(), [](const IsoItem& a, const IsoItem& b) { return a.path < b.path; });
    return items;
}

TreeModel SevenZipExtract(const fs::path& iso2048) {
    TempDir tmp;
    const CmdResult r =
        RunCmd("7z x -y -o" + ShellQuote((tmp / "x").string()) + " " + ShellQuote(iso2048.string()));
    if (r.code != 0) throw std::runtime_error("7z x: " + r.out + r.err);
    // The contents are loaded into memory before tmp removes the extracted files.
    return ReadDiskTree(tmp / "x");
}

TreeModel ReadDiskTree(const fs::path& root) {
    TreeModel m;
    std::error_code ec;
    // A missing folder counts as an empty tree; the pycdlib dump folder, for one, does not exist
    // when there were no files to write.
    if (!fs::exists(root, ec)) return m;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        const std::string rel = "/" + fs::relative(it->path(), root).string();
        // No value marks a folder, while an empty file has an empty string, so the two stay
        // distinct.
        if (it->is_directory())
            m[rel] = std::nullopt;
        else
            m[rel] = ReadBytes(it->path());
    }
    return m;
}

std::string IsoReadFile(const fs::path& iso2048, const std::string& isoPath) {
    TempDir tmp;
    const fs::path out = tmp / "out";
    const CmdResult r = RunCmd("iso-read -i " + ShellQuote(iso2048.string()) + " -e " + ShellQuote(isoPath) +
                               " -o " + ShellQuote(out.string()));
    if (r.code != 0) throw std::runtime_error("iso-read " + isoPath + ": " + r.err + r.out);
    return ReadBytes(out);
}

// Puts one iso-read call per path into a single script, so RunCmd is needed only once.
std::map<std::string, std::string> IsoReadFiles(const fs::path& iso2048, const std::vector<std::string>& paths) {
    TempDir tmp;
    std::string script;
    // Outputs are named by index because the paths contain slashes. The script stops at the first
    // failure, with stderr kept for the exception text. An empty list gives an empty script and an
    // empty map.
    for (size_t i = 0; i < paths.size(); ++i)
        script += "iso-read -i " + ShellQuote(iso2048.string()) + " -e " + ShellQuote(paths[i]) + " -o " +
                  ShellQuote((tmp / std::to_string(i)).string()) + " >/dev/null || exit 1\n";
    WriteBytes(tmp / "read.sh", script);
    const CmdResult r = RunCmd("sh " + ShellQuote((tmp / "read.sh").string()));
    if (r.code != 0) throw std::runtime_error("iso-read: " + r.err + r.out);
    std::map<std::string, std::string> out;
    for (size_t i = 0; i < paths.size(); ++i) out[paths[i]] = ReadBytes(tmp / std::to_string(i));
    return out;
}

TreeModel SampleModel() {
    TreeModel m;
    for (const TreeItem& it : SampleTree())
        m["/" + it.path] = it.dir ? std::nullopt : std::optional<std::string>(it.content);
    return m;
}

// The pointer goes into items and is valid only as long as that vector is alive and unchanged.
const IsoItem* FindItem(const std::vector<IsoItem>& items, const std::string& path) {
    for (const IsoItem& it : items)
        if (it.path == path) return &it;
    return nullptr;
}

namespace {

// Paths and contents of two models, reported entry by entry.
void ExpectSameTree(const TreeModel& got, const TreeModel& want, const std::string& what) {
    // Both maps iterate in path order, so the two lists can be compared directly, and one failure
    // message shows every missing or extra path.
    std::vector<std::string> gotPaths, wantPaths;
    for (const auto& [path, content] : got) gotPaths.push_back(path);
    for (const auto& [path, content] : want) wantPaths.push_back(path);
    EXPECT_EQ(gotPaths, wantPaths) << what;
    for (const auto& [path, content] : want) {
        const auto it = got.find(path);
        // Already reported by the path comparison above.
        if (it == got.end()) continue;
        EXPECT_EQ(it->second.has_value(), content.has_value()) << what << ": " << path;
        if (content && it->second) {
            // Comparing inside EXPECT_TRUE keeps whole file contents out of the failure message.
            EXPECT_TRUE(*it->second == *content) << what << ": bytes of " << path;
        }
    }
}

}  // namespace

std::vector<IsoItem> ExpectImageHolds(const fs::path& image, int mode, const TreeModel& model,
                                      const std::string& what, bool bPycdlib) {
    // Has to live to the end, since the plain view and the pycdlib dump are kept in it.
    TempDir tmp;
    if (mode != 0) {
        EXPECT_EQ(DetectRawMode(image), mode) << what;
        // The list of bad sectors is compared with an empty one, so a failure prints their
        // addresses.
        EXPECT_EQ(CheckRawImage(image, mode), std::vector<int64_t>{}) << what << ": raw sectors failing the check";
    }
    const fs::path plain = PlainView(image, tmp.path());
    const std::vector<IsoItem> listed = IsoinfoList(plain);
    TreeModel shape;
    // Contents are replaced by empty strings, because isoinfo -l shows only names and kinds here;
    // sizes are compared separately below.
    for (const IsoItem& it : listed) shape[it.path] = it.dir ? std::nullopt : std::optional<std::string>("");
    TreeModel wantShape;
    for (const auto& [path, content] : model) wantShape[path] = content ? std::optional<std::string>("") : std::nullopt;
    ExpectSameTree(shape, wantShape, what + ": isoinfo -l");
    for (const auto& [path, content] : model) {
        const IsoItem* it = FindItem(listed, path);
        // A path that isoinfo did not list is skipped, as the shape comparison has reported it.
        if (it && content) {
            EXPECT_EQ(it->size, content->size()) << what << ": isoinfo size of " << path;
        }
    }
    ExpectSameTree(SevenZipExtract(plain), model, what + ": 7z x");
    std::vector<std::string> files;
    for (const auto& [path, content] : model)
        if (content) files.push_back(path);
    const auto read = IsoReadFiles(plain, files);
    for (const auto& [path, content] : model) {
        if (content) {
            // at() finds each path because IsoReadFiles either returns all that were asked for or
            // throws.
            EXPECT_TRUE(read.at(path) == *content) << what << ": iso-read " << path;
        }
    }
    if (bPycdlib) {
        const std::vector<IsoItem> py = PycdlibList(plain, tmp / "py");
        EXPECT_EQ(py.size(), listed.size()) << what << ": pycdlib";
        // The shorter length bounds the loop, so a differing count is reported above without
        // reading past either list.
        for (size_t i = 0; i < std::min(py.size(), listed.size()); ++i) {
            EXPECT_EQ(py[i].path, listed[i].path) << what;
            EXPECT_EQ(py[i].lba, listed[i].lba) << what << ": " << py[i].path;
            EXPECT_EQ(py[i].size, listed[i].size) << what << ": " << py[i].path;
            EXPECT_EQ(py[i].dir, listed[i].dir) << what << ": " << py[i].path;
        }
        // Folders are left out on both sides, because the dump does not contain the empty ones.
        TreeModel files;
        for (const auto& [path, content] : model)
            if (content) files[path] = content;
        TreeModel dumped;
        for (const auto& [path, content] : ReadDiskTree(tmp / "py"))
            if (content) dumped[path] = content;
        ExpectSameTree(dumped, files, what + ": pycdlib");
    }
    // The isoinfo list goes back to the caller, who can use its addresses and sizes for further
    // checks.
    return listed;
}

}  // namespace zt
