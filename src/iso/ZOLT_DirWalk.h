#pragma once
// The one walk over directory records: every loop over a folder's records and every walk of the
// tree goes through CZOLT_ISO_Base::WalkDir with a visitor that says, record by record, whether
// to go on, to go into the folder just seen, or to stop.
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "iso/ZOLT_IsoLayout.h"

enum class WalkStep {
    kContinue,  // next record of the same folder
    kRecurse,   // into this record's folder first (same as kContinue for a file)
    kStop,      // end the whole walk
};

enum class WalkResult { kDone, kStopped, kFailed };

// One record as the walk meets it. The references are valid during the visitor's call only.
struct DirRecord {
    const DirEnt& parent;   // the folder that holds the record
    const DirEnt& ent;
    std::string_view name;  // as stored, version included
    int32_t nOffset;        // of the record inside its folder's extent
    int nDepth;             // 0 for the records of the folder the walk started at
    // A file in several extents is met once, at its first record (ent): every record of it,
    // in order, is here. Null for a file in one extent and for a folder.
    const std::vector<DirEnt>* pExtents = nullptr;
};

using DirVisitor = std::function<WalkStep(const DirRecord&)>;
