#pragma once
// ECMA-130 error detection (EDC) and correction (P/Q Reed-Solomon parity) for raw sectors.
// The tables are computed at compile time, so they exist before any image is opened.
#include <cstdint>

namespace zolt {

// CRC of ECMA-130 14.3: LSB first, reversed polynomial 0xD8018001, start 0, no inversion.
uint32_t ComputeEdc(const uint8_t* pData, uint32_t uSize, uint32_t uEdc = 0);

// Fills P parity (bytes 2076-2247) then Q parity (2248-2351) of a raw sector from bytes 12 on.
void ComputeEccPQ(uint8_t* pRawSector);

// Builds a whole raw sector around the 2048 user bytes already in place (mode 1 at byte 16,
// mode 2 at byte 24): sync, header for nLba, EDC, parity. The mode 2 subheader is left as it is.
void BuildRawSector(uint8_t* pRawSector, int32_t nLba, int nMode);

// The MSF header bytes for nLba (two BCD digits each) for the address nLba + 150. From 100
// minutes on (nLba >= 449850) the minute keeps its last two digits; before 00:00:00 it is 00:00:00.
void MakeMsfHeader(uint8_t* pHeader4, int32_t nLba, int nMode);

}  // namespace zolt
