#pragma once
// The lines of info, kept as fields so the text and the JSON form come from one list: a line
// added to info shows in both. Text: "KEY: VALUE" a line, a group's name in front of its keys
// ("PARAM.SFO TITLE: ..."). JSON: one object; a key in lower case with "_" for each run of
// other characters ("free sectors" -> "free_sectors"), a group as an object of its own under
// such a name, with its keys as stored; numbers as numbers.
#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

class InfoFields {
public:
    void Text(const std::string& strKey, const std::string& strValue) { Text({}, strKey, strValue); }
    void Text(const std::string& strGroup, const std::string& strKey, const std::string& strValue);
    void Number(const std::string& strKey, uint64_t n) { Number({}, strKey, n); }
    void Number(const std::string& strGroup, const std::string& strKey, uint64_t n);

    void Print(std::ostream& out, bool bJson) const;

private:
    struct Field {
        std::string strGroup;
        std::string strKey;
        std::string strValue;  // the number's digits for a number
        bool bNumber;
        uint64_t nValue;
    };
    std::vector<Field> m_fields;
};

// "UMD_DATA.BIN disc identifier" -> "umd_data_bin_disc_identifier".
std::string ZOLT_JsonName(const std::string& strText);
