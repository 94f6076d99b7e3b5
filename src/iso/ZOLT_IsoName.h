#pragma once
// ECMA-119 7.5.1: a file identifier may end in ";" and a version number ("EBOOT.BIN;1", as most
// image makers store it). Lookups compare names without it; records keep their stored bytes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "file/ZOLT_Lang.h"

// The name without a trailing ";" and digits; a name that is nothing but a version stays whole.
inline std::string_view ZOLT_NameWithoutVersion(std::string_view name) {
    size_t i = name.size();
    while (i > 0 && name[i - 1] >= '0' && name[i - 1] <= '9') --i;
    if (i == name.size() || i < 2 || name[i - 1] != ';') return name;
    return name.substr(0, i - 1);
}

// ECMA-119 7.5 and 7.6: a file's name and extension hold at most 30 characters together, a
// folder's name at most 31. Names already on an image may be longer (some makers allow it);
// names this program creates keep the limits every reader accepts. The refusal, else "".
inline std::string ZOLT_NewNameRefusal(std::string_view name, bool bDir) {
    name = ZOLT_NameWithoutVersion(name);
    const size_t nLimit = bDir ? 31 : 30;
    // The one separator of a file's name and extension is not counted.
    const size_t nCount = name.size() - (!bDir && name.find('.') != std::string_view::npos ? 1 : 0);
    if (nCount <= nLimit) return {};
    return std::string(bDir ? ZT("目录名 ") : ZT("文件名 ")) + std::string(name) + ZT(" 有 ") + std::to_string(nCount) +
           ZT(" 个字符,ISO9660 的") + (bDir ? ZT("目录名最多 31 个字符") : ZT("文件名(名字加扩展名,不算点)最多 30 个字符"));
}

// The name lower-cased (ASCII) without its version: records whose folded names are equal are
// the candidates of one lookup.
inline std::string ZOLT_FoldName(std::string_view name) {
    std::string folded(ZOLT_NameWithoutVersion(name));
    for (char& c : folded)
        if (c >= 'A' && c <= 'Z') c = char(c + 32);
    return folded;
}

// Which record a looked-up name means: the one rule of every lookup by name. An exact match
// wins: the stored name byte for byte, version included when the name asked for carries one,
// else the stored name without its version. Without a single exact match, the one candidate
// (equal without regard to ASCII case and version) is taken. Several candidates and no single
// exact match are ambiguous: an image may hold "same.bin" next to "SAME.BIN", or "A.BIN;1"
// next to "A.BIN;2", and a write must not guess which of them was meant.
class ZOLT_NameMatch {
public:
    enum class Result { kNone, kFound, kAmbiguous };

    explicit ZOLT_NameMatch(std::string_view wanted)
        : m_strWanted(wanted), m_strFolded(ZOLT_FoldName(wanted)),
          m_bVersioned(ZOLT_NameWithoutVersion(wanted).size() != wanted.size()) {}

    // One record of the folder, with a position the caller gets back from Pick.
    void Offer(std::string_view stored, int32_t nPos) {
        if (ZOLT_FoldName(stored) != m_strFolded) return;
        const bool bExact = (m_bVersioned ? stored : ZOLT_NameWithoutVersion(stored)) == m_strWanted;
        m_Candidates.push_back({std::string(stored), nPos, bExact});
    }

    Result Pick(int32_t& nPos) const {
        const Candidate* pExact = nullptr;
        int nExact = 0;
        for (const Candidate& c : m_Candidates)
            if (c.bExact && nExact++ == 0) pExact = &c;
        if (nExact == 1) {
            nPos = pExact->nPos;
            return Result::kFound;
        }
        if (m_Candidates.size() == 1) {
            nPos = m_Candidates.front().nPos;
            return Result::kFound;
        }
        return m_Candidates.empty() ? Result::kNone : Result::kAmbiguous;
    }

    // The candidates' stored names in folder order, for the message of an ambiguous lookup.
    std::string CandidateNames() const {
        std::string s;
        for (const Candidate& c : m_Candidates) s += (s.empty() ? "" : " , ") + c.strName;
        return s;
    }

private:
    struct Candidate {
        std::string strName;
        int32_t nPos;
        bool bExact;
    };
    std::string m_strWanted;
    std::string m_strFolded;
    bool m_bVersioned;
    std::vector<Candidate> m_Candidates;
};
