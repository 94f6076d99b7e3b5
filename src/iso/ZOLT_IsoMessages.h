#pragma once
// Names of the image core's message table entries (their texts live in the table of
// ZOLT_ISO_Raw.cpp, in this order). Raised as ZOLT_SET_ERROR(kMsgXxx, values...).
#include <cstdint>

enum ZOLT_IsoMsg : uint32_t {
    kMsgReadVolumeInfo = 0,      // "读取ISO信息失败"
    kMsgUnknownRawMode,          // "未知的 2352 Mode"
    kMsgMapCreate,               // "创建LBA分配表失败"
    kMsgMapReserve,              // "设置LBA保留区失败"
    kMsgMapRoot,                 // "分配 根目录LBA失败"
    kMsgNotCd001,                // "不是 CD001"
    kMsgUnsupportedDescriptor,   // "不支持的 卷描述 %d.%d" (type, version)
    kMsgBlockSizeCopies,         // "逻辑块大小数不同"
    kMsgBlockSizeNot2048,        // "逻辑块Size不为 2048 , (%d)"
    kMsgRootRecordSize,          // "根目录 size 错误"
    kMsgVolumeSizeCopies,        // "LBA大小总数不同"
    kMsgPathTableSizeCopies,     // "LBAPathTableSize大小不同"
    kMsgVolumeSetSequence,       // "v6大小不同"
    kMsgRootRecordCheck,         // "根目录校验失败"
    kMsgSecondIso9660,           // "不支持的子ISO系统(ISO9660)"
    kMsgSecondJoliet,            // "不支持的子ISO系统(JOLIET)"
    kMsgSecondUnknown,           // "不支持的子ISO系统(未知)"
    kMsgParameter,               // "参数错误"
    kMsgDirIndexBeyond,          // "参数错误 nLbaIndex(%d) >= nLbaCount(%d)"
    kMsgDirNoNextRecord,         // "参数错误 a_ParentDirEnt.size_le = %08X , ..." (size, offset, 2000)
    kMsgDirRead,                 // "读数据出错"
    kMsgRecordNameLength,        // "错误的目录项,文件名长度错误"
    kMsgRecordCheck,             // "错误的目录项,目录项校验错误"
    kMsgNotDirRecord,            // "参数错误,错误的DirEnt"
    kMsgNoDotRecord,             // "不是DirEnt(1)"
    kMsgNoDotDotRecord,          // "不是DirEnt(2)"
    kMsgMapClaim,                // "申请LBA失败"
    kMsgEmptyName,               // "不能查找空文件名"
    kMsgFileNotFound,            // "没找到文件"
    kMsgReadNameTooLong,         // "dir预定长度超过250"
    kMsgReadRecordLength,        // "dir实际长度 != 预定长度"
    kMsgFileTooShort,            // "文件长度不足"
    kMsgReadData,                // "读取数据错误"
    kMsgWriteOutput,             // "输出数据错误"
    kMsgNameTooLong,             // "预定长度超过250"
    kMsgCannotWriteDir,          // "不能写目录"
    kMsgDirNameTakenByFile,      // "创建目录失败,已存在同名文件"
    kMsgRecordLengthMismatch,    // "目录项长度 与 预定长度不符"
    kMsgMapFree,                 // "释放LBA失败"
    kMsgImageFullGrowFailed,     // "ISO空间不足,尝试扩容ISO失败"
    kMsgMapFreeImpossible,       // "释放LBA失败,这不可能"
    kMsgMapClaimImpossible,      // "申请LBA失败,这不可能,怎么会这样"
    kMsgOffsetNeedsMove,         // "当前LAB块不足以容得下写入的数据，..."
    kMsgNewFileOffset,           // "添加文件只能从偏移 0 开始"
    kMsgDirFull,                 // "目录空间不足"
    kMsgWriteFile,               // "写文件失败"
    kMsgReadSource,              // "读文件失败"
    kMsgPsxVersion,              // "文件结构版本不为 1"
    kMsgNotUmd,                  // "此ISO不是UMD"
    kMsgUmdVersion,              // "文件结构版本不为 2 or 1"
    kMsgAmbiguousName,           // "有多个文件名只差大小写或版本号,..." (the stored names)
    kMsgNoTerminator,            // "卷描述符集没有结束符,..." (the sector where it breaks off)
    kMsgOtherTree,               // "此ISO还带有 %s 目录树,..." (the tree, twice)
    kMsgSharedExtent,            // "此文件与其他文件名共用同一段数据(硬链接),..."
    kMsgBootImageFile,           // "此文件是启动映像或启动目录(El Torito),..."
    kMsgPastVolume,              // "文件 %s 的数据在卷的末尾之后,..." (the name)
    kMsgDataOutsideFile,         // "文件的数据在ISO文件之外,..." (first sector, sectors held)
    kMsgFolderForm,              // "此目录的 . 目录项带有无法识别的系统使用数据,..."
    kMsgTableSize                // number of entries
};
static_assert(kMsgTableSize == 58, "the message table has 58 entries");
static_assert(kMsgFileNotFound == 28 && kMsgDirFull == 44 && kMsgReadSource == 46);
