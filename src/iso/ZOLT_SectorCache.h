#pragma once
// Folder sectors kept between reads. A few runs of consecutive sectors, each read in one call
// and given up least recently used first. The buffers are reused: on the machines this runs on,
// touching a fresh page costs as much as reading several sectors again, so the cache stays
// small and a walk of thousands of folders touches the same memory over and over.
#include <array>
#include <cstdint>
#include <memory>

class CZOLT_SectorCache {
public:
    static constexpr uint32_t kRunMax = 32;  // sectors read ahead in one call (64 KiB)
    static constexpr size_t kSlots = 16;     // so at most 1 MiB

    // The user data of nLba if a run holds it; null otherwise.
    const uint8_t* Find(int32_t nLba);
    // Room for up to kRunMax sectors from nLba, taken from the run used longest ago. The
    // caller reads into it, then says with Keep how many sectors it holds (0: none).
    uint8_t* Claim(int32_t nLba);
    void Keep(uint32_t nCount);
    // Sectors written: runs that hold any of them take the new bytes (nCount * 2048 at p).
    void Update(int32_t nLba, uint32_t nCount, const uint8_t* p);
    // Sectors whose bytes are no longer known: runs that hold any of them are given up.
    void Forget(int32_t nLba, uint32_t nCount);
    void Clear();

private:
    struct Slot {
        int64_t nFirst = 0;
        uint32_t nCount = 0;  // 0: empty
        uint64_t nUsed = 0;   // when last found or filled
        std::unique_ptr<uint8_t[]> data;
    };
    std::array<Slot, kSlots> m_Slots;
    size_t m_nLast = 0;     // the slot found last: walks ask for the same run many times in a row
    size_t m_nClaimed = 0;  // the slot Claim handed out
    uint64_t m_nClock = 0;
};
