#pragma once
// Where edits of an image land: the primary volume descriptor (its volume size), the path tables
// and every folder's sectors. convert leaves room after the compressed blocks that hold them, so
// that an edit's new records fit where they were and nothing after them moves.
#include <cstdint>
#include <vector>

class CZOLT_ISO_Raw;

// Sorted sector numbers; empty when the image holds no readable ISO 9660 volume.
std::vector<uint32_t> ZOLT_EditedSectors(CZOLT_ISO_Raw& image);
