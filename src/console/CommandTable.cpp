// The command words, their usage texts and the dispatcher that checks arguments before a
// handler runs.
#include <algorithm>
#include <iostream>
#include <ostream>

#include "console/CommandContext.h"
#include "console/CommandHandlers.h"
#include "console/Commands.h"
#include "console/ConsolePlatform.h"
#include "file/ZOLT_Lang.h"

namespace {

struct CommandDef {
    const char* pName;
    const char* pSynopsis;  // after "zolt_umd "
    const char* pHelp;      // one or more lines, each ending in "\n"
    size_t nMinArgs;
    size_t nMaxArgs;
    std::vector<std::string> allowedFlags;
    int (*pHandler)(CCommandContext&);
};

int CmdHelp(CCommandContext& ctx);

const std::vector<CommandDef>& Commands() {
    static const std::vector<CommandDef> table = {
        {"info", "info IMAGE [--json]",
         ZT_NOOP("Sector format, identifiers, file structure version, a second file system (UDF),\n"
                 "the free-space figures, undo data and the game's identity (every key of\n"
                 "PSP_GAME/PARAM.SFO, the disc identifier of UMD_DATA.BIN), one \"key: value\" a line.\n"),
         1, 1, {"--json"}, ZOLT_CmdInfo},
        {"ls", "ls IMAGE [DIR] [-r] [--json]",
         ZT_NOOP("One line an entry, tab-separated: d or f, first sector, size in bytes, recording\n"
                 "time (YYYY-MM-DD HH:MM:SS) and full image path. -r walks every folder below.\n"
                 "x instead of f: a file in Mode 2 Form 2 sectors of a raw image (XA video or\n"
                 "audio), exported as 2324 bytes a sector and never written (JSON: \"form2\").\n"),
         1, 2, {"-r", "--json"}, ZOLT_CmdLs},
        {"export", "export IMAGE ISOPATH DEST",
         ZT_NOOP("A file to the disk file DEST (into it, if DEST is a folder), or a folder with\n"
                 "everything below it into the disk folder DEST (created if missing).\n"),
         3, 3, {}, ZOLT_CmdExport},
        {"import", "import IMAGE SOURCE [ISODIR] [--dry-run [--json]]",
         ZT_NOOP("A disk file or folder into ISODIR (the root by default); files of the same name\n"
                 "are replaced, folders of the same name are filled.\n"),
         2, 3, {"--dry-run", "--json"}, ZOLT_CmdImport},
        {"replace", "replace IMAGE ISOPATH SOURCE [--dry-run [--json]]",
         ZT_NOOP("Replaces the content of an existing file of the image with the disk file SOURCE.\n"),
         3, 3, {"--dry-run", "--json"}, ZOLT_CmdReplace},
        {"write", "write IMAGE ISOPATH OFFSET SOURCE [--dry-run [--json]]",
         ZT_NOOP("Writes SOURCE's bytes at OFFSET (decimal, or hexadecimal with 0x) inside an existing\n"
                 "file; the other bytes stay. Data reaching past the file's end makes it longer where\n"
                 "it lies: into the rest of its last sector, into free sectors right behind it, or,\n"
                 "when the free sectors behind it run to the image's end, by growing the image.\n"
                 "Otherwise the file would have to move: OFFSET 0 moves it to free space, any other\n"
                 "OFFSET is refused (write offset 0 first to make the file larger).\n"),
         4, 4, {"--dry-run", "--json"}, ZOLT_CmdWrite},
        {"grow", "grow IMAGE SECTORS [--dry-run [--json]]",
         ZT_NOOP("Appends that many empty 2048-byte sectors (stored raw in raw images).\n"),
         2, 2, {"--dry-run", "--json"}, ZOLT_CmdGrow},
        {"mkpatch",
         "mkpatch ORIGINAL MODIFIED PATCH [--format zopk|xdelta|bps|ppf] [--secondary S] [--verify] [--delta] [--force]",
         ZT_NOOP("Creates a patch with every file MODIFIED adds or changes (zopk, the default). --verify\n"
                 "records the original files' checksums. --delta stores a changed file as its difference\n"
                 "to the original file where that is smaller (zopk version 1.1: small like an xdelta, yet\n"
                 "it applies to every image whose files match, whatever their layout). xdelta (VCDIFF, as xdelta3 writes it), bps and\n"
                 "ppf (PPF 3.0) patch the whole image's bytes instead, for other patchers. --secondary:\n"
                 "xdelta's secondary compressor, lzma by default as xdelta3's own; none for appliers that\n"
                 "read no secondary compression. An existing PATCH is only replaced with --force.\n"),
         3, 3, {"--format", "--secondary", "--verify", "--delta", "--force"}, ZOLT_CmdMkPatch},
        {"patch", "patch IMAGE PATCH [--dry-run [--json]]",
         ZT_NOOP("Applies a patch file to a copy of the original image: zopk, or a whole-image patch\n"
                 "(xdelta/VCDIFF, BPS, UPS, IPS, PPF), known by its content. A whole-image patch is\n"
                 "applied to the image's bytes as they are seen (the raw file of a raw image, the ISO\n"
                 "inside a CSO or ZSO); only the sectors it changes are written. Every check the patch\n"
                 "carries is made first: a patch made for another image changes nothing and the files\n"
                 "that differ are named.\n"),
         2, 2, {"--dry-run", "--json"}, ZOLT_CmdPatch},
        {"diff", "diff ORIGINAL MODIFIED [--json]",
         ZT_NOOP("One line a difference, tab-separated: what, image path, size in ORIGINAL and in\n"
                 "MODIFIED, first sector in each (\"-\" where an image lacks it) and, for what a patch\n"
                 "cannot carry, why. added and changed files are what mkpatch records; moved (equal\n"
                 "bytes on another first sector; a changed file that moved is one changed line),\n"
                 "deleted, deleted-folder, new-folder, grown-folder and grown-image (shrunk- when\n"
                 "smaller) it cannot carry.\n"
                 "Exit status as cmp: 0 nothing differs, 1 something does, 2 trouble (3 and 4 as for every command).\n"),
         2, 2, {"--json"}, ZOLT_CmdDiff},
        {"undo", "undo IMAGE",
         ZT_NOOP("Restores the image as it was before the last change made to it (import, replace,\n"
                 "write, grow or patch), as long as nothing else changed the image since.\n"),
         1, 1, {}, ZOLT_CmdUndo},
        {"check", "check IMAGE [--json]",
         ZT_NOOP("Walks every folder, reads every file and, in raw images, verifies the sync,\n"
                 "header, EDC and parity of every sector (in compressed images, the index entry and\n"
                 "the decompression of every block); lists each problem found.\n"),
         1, 1, {"--json"}, ZOLT_CmdCheck},
        {"convert", "convert IN OUT [--format iso|cso|cso2|zso|dax] [--level N] [--force] [--json]",
         ZT_NOOP("Writes the image IN (bare, raw, CSO, ZSO or DAX) anew as OUT in the kind --format\n"
                 "names, by default the one OUT's extension names (.iso, .cso, .zso, .dax). cso is\n"
                 "CSO v1 as PSP readers take it (2048-byte zlib deflate blocks, a block stored plain\n"
                 "when it does not get smaller); cso2 is CSO v2 (deflate or LZ4 a block, the smaller);\n"
                 "zso LZ4 blocks; dax 8 KiB zlib frames. --level: zlib's level, 1 to 9 (9 by default).\n"
                 "Raw 2352-byte images give their 2048 user bytes a sector. OUT appears only complete;\n"
                 "an existing OUT is only replaced with --force. --json: the result's figures as JSON.\n"),
         2, 2, {"--format", "--level", "--force", "--json"}, ZOLT_CmdConvert},
        {"help", "help [COMMAND]", ZT_NOOP("Usage of all commands or of one.\n"), 0, 1, {}, CmdHelp},
    };
    return table;
}

const CommandDef* FindCommand(const std::string& strName) {
    for (const CommandDef& def : Commands())
        if (strName == def.pName) return &def;
    return nullptr;
}

std::string UsageOf(const CommandDef& def) {
    std::string strText = std::string(ZT("usage: zolt_umd ")) + def.pSynopsis + "\n";
    // Indent the description under the synopsis.
    std::string strHelp = ZT(def.pHelp);
    size_t nPos = 0;
    while (nPos < strHelp.size()) {
        size_t nEnd = strHelp.find('\n', nPos);
        if (nEnd == std::string::npos) nEnd = strHelp.size() - 1;
        strText += "    " + strHelp.substr(nPos, nEnd - nPos + 1);
        nPos = nEnd + 1;
    }
    return strText;
}

int CmdHelp(CCommandContext& ctx) {
    const std::string strName = ctx.Args().positional.empty() ? std::string() : ctx.Arg(0);
    const std::string strUsage = ZOLT_CommandUsage(strName);
    if (strUsage.empty()) return ctx.UsageError(ZT("unknown command '") + strName + "'");
    ctx.Out() << strUsage;
    return kCmdOk;
}

// "-x" arguments are flags until a "--", after which everything is positional (for a disk
// file whose name starts with "-"). "-5" stays positional so a negative count is reported as
// such rather than as an unknown option.
CommandArgs SplitArgs(const std::vector<std::string>& args) {
    CommandArgs split;
    split.strName = args.front();
    bool bFlagsEnded = false;
    for (size_t i = 1; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (!bFlagsEnded && arg == "--")
            bFlagsEnded = true;
        // Options that take a value keep it: "--level 6" is the flag "--level=6".
        else if (!bFlagsEnded && (arg == "--format" || arg == "--level" || arg == "--secondary") && i + 1 < args.size())
            split.flags.push_back(arg + "=" + args[++i]);
        else if (!bFlagsEnded && arg.size() > 1 && arg[0] == '-' && !(arg[1] >= '0' && arg[1] <= '9'))
            split.flags.push_back(arg);
        else
            split.positional.push_back(arg);
    }
    return split;
}

}  // namespace

bool ZOLT_IsCommandWord(const std::string& strWord) { return FindCommand(strWord) != nullptr; }

std::string ZOLT_CommandUsage(const std::string& strName) {
    if (!strName.empty()) {
        const CommandDef* pDef = FindCommand(strName);
        return pDef ? UsageOf(*pDef) : std::string();
    }
    std::string strText = ZT(
        "zolt_umd COMMAND ARGS...   (a first argument starting with -- runs the console import mode)\n"
        "Image paths are \"/\"-separated, with or without a leading \"/\", any letter case.\n"
        "Exit status: 0 success, 1 the operation failed, 2 a usage error, 3 the image (or an\n"
        "output) is in use by another program: try again later, 4 the image or a source file\n"
        "does not exist or cannot be opened (a folder where a file belongs, no permission);\n"
        "diff: as cmp, with 3 and 4 as here.\n"
        "--dry-run (import, replace, write, grow, patch) writes nothing: it prints one line a\n"
        "file written, folder made or folder grown (\"file PATH stays|grows in place|shrinks in\n"
        "place|moves: sector OLD, SIZE bytes -> sector NEW, SIZE bytes\", \"file PATH new: ...\",\n"
        "\"folder PATH new|grows in place|moves: ...\"), then the sectors the image grows by and\n"
        "the free-space figures after it, as info prints them, and on a CSO or ZSO image how\n"
        "its blocks would go (\"stored: CSO v1, N blocks rewritten in place\" or \"... every block\n"
        "from block N on rewritten (B bytes)\"); exit status as without it.\n"
        "--json (info, ls, diff, check, convert, --dry-run) prints JSON instead: one document, or\n"
        "one a line for ls and diff (man zolt_umd: JSON OUTPUT lists every field); a failure\n"
        "prints {\"error\": TEXT} and keeps its exit status.\n"
        "A failure prints one line, \"zolt_umd: IMAGE: reason\"; --debug (with any command) prints\n"
        "the whole error record instead, with the source file and line.\n"
        "zolt_umd IMAGE (one existing file) opens the window with it; --version prints the version;\n"
        "--help or -h prints this.\n\n");
    for (const CommandDef& def : Commands()) strText += UsageOf(def);
    return strText + ZT("\nThe console import mode:\n") + ZOLT_ImportUsageLines();
}

int ZOLT_RunCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    const CommandArgs split = SplitArgs(args);
    const CommandDef* pDef = FindCommand(split.strName);
    if (pDef == nullptr) {
        err << ZT("zolt_umd: unknown command '") << split.strName << "'\n" << ZOLT_CommandUsage("");
        return kCmdUsage;
    }
    // The progress line only makes sense when a person watches standard error.
    const bool bTerminal = &err == &std::cerr && ZOLT_StderrIsTerminal();
    CCommandContext ctx(split, out, err, bTerminal);
    for (const std::string& flag : split.flags)
        if (std::find(pDef->allowedFlags.begin(), pDef->allowedFlags.end(), flag.substr(0, flag.find('='))) ==
            pDef->allowedFlags.end())
            return ctx.UsageError(ZT("unknown option '") + flag + "'");
    if (ctx.Json() && std::find(pDef->allowedFlags.begin(), pDef->allowedFlags.end(), "--dry-run") !=
                          pDef->allowedFlags.end() && !ctx.HasFlag("--dry-run"))
        return ctx.UsageError(ZT("--json goes with --dry-run"));
    if (split.positional.size() < pDef->nMinArgs) return ctx.UsageError(ZT("missing argument"));
    if (split.positional.size() > pDef->nMaxArgs) return ctx.UsageError(ZT("too many arguments"));
    const int nStatus = pDef->pHandler(ctx);
    ctx.Progress().Finish();
    // A failure caused by a busy or missing file keeps its own status, whatever the handler's
    // general one (1, or diff's 2).
    if (nStatus != kCmdOk && ctx.FailStatus() > kCmdUsage) return ctx.FailStatus();
    return nStatus;
}
