#pragma once
// Uncompressed images: sector N's stored bytes at N times the stored sector size. Bare 2048-byte
// sectors hold the user data alone; raw 2352-byte sectors frame it with sync, header, (Mode 2)
// subheader, EDC and parity, built here on every write and verified here for check.
#include "iso/ZOLT_IsoLayout.h"
#include "iso/ZOLT_SectorStore.h"

class CZOLT_FlatStore : public CZOLT_SectorStore {
public:
    // nMode 0 (bare 2048), 1 or 2 (raw 2352); pPvdRaw: the volume descriptor's stored sector,
    // whose Mode 2 subheader new data sectors take.
    CZOLT_FlatStore(CZOLT_StoreHost& host, int nMode, const uint8_t* pPvdRaw);

    StoreKind Kind() const override;
    std::string Name() const override;
    int64_t SectorCount() override;
    bool Read(int32_t nLba, uint32_t nCount, uint8_t* pOut) override;
    bool Write(int32_t nLba, uint32_t nCount, const uint8_t* pIn) override;
    bool Grow(int64_t nSectors) override;
    bool HoldsForm2() const override { return m_nMode == 2; }
    bool IsForm2(int32_t nLba) override;
    bool ReadForm2(int32_t nLba, uint32_t nCount, uint8_t* pOut) override;

    int64_t VerifyUnits() override { return m_nMode == 0 ? 0 : SectorCount(); }
    bool ReadUnit(int64_t nUnit, std::vector<uint8_t>& stored) override;
    uint32_t UnitSize() const override { return m_nMode == 0 ? 0 : uint32_t(m_nSize); }
    bool ReadUnits(int64_t nFirst, uint32_t nCount, std::vector<uint8_t>* pStored) override;
    void VerifyUnit(int64_t nUnit, const std::vector<uint8_t>& stored,
                    std::vector<std::string>& faults) const override;

    int Mode() const { return m_nMode; }
    int SectorSize() const { return m_nSize; }
    int DataOffset() const { return m_nOffset; }

private:
    // Mode 2: the subheaders of nCount stored sectors about to be written at nLba, put into
    // pRaw (one stored sector each); the rule is in ZOLT_Mode2Subheader.cpp.
    bool PlaceSubheaders(int32_t nLba, uint32_t nCount, uint8_t* pRaw);
    void SubheaderInFront(int32_t nLba, int64_t nOnFile, uint8_t* pSub);
    void LearnDataSubheader(const uint8_t* pPvdRaw);

    CZOLT_StoreHost& m_Host;
    int m_nMode;
    int m_nSize;
    int m_nOffset;
    // The image's subheader of a data sector, learned from its volume descriptor at open.
    uint8_t m_DataSubheader[rawsec::kSubHeaderLen] = {};
    std::vector<uint8_t> m_IoBuf;
};
