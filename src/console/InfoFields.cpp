#include "console/InfoFields.h"

#include <ostream>

#include "console/CommandContext.h"
#include "console/JsonWriter.h"

std::string ZOLT_JsonName(const std::string& strText) {
    std::string strName;
    bool bGap = false;
    for (const char c : strText) {
        const bool bAlnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (!bAlnum) {
            bGap = !strName.empty();
            continue;
        }
        if (bGap) strName += '_';
        bGap = false;
        strName += (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
    }
    return strName;
}

void InfoFields::Text(const std::string& strGroup, const std::string& strKey, const std::string& strValue) {
    m_fields.push_back({strGroup, strKey, strValue, false, 0});
}

void InfoFields::Number(const std::string& strGroup, const std::string& strKey, uint64_t n) {
    m_fields.push_back({strGroup, strKey, std::to_string(n), true, n});
}

void InfoFields::Print(std::ostream& out, bool bJson) const {
    if (!bJson) {
        for (const Field& f : m_fields)
            out << ZOLT_Printable((f.strGroup.empty() ? "" : f.strGroup + " ") + f.strKey) << ": "
                << ZOLT_Printable(f.strValue) << '\n';
        return;
    }
    CJsonWriter json;
    json.BeginObject();
    std::string strOpenGroup;
    for (const Field& f : m_fields) {
        if (f.strGroup != strOpenGroup) {
            if (!strOpenGroup.empty()) json.EndObject();
            if (!f.strGroup.empty()) json.Key(ZOLT_JsonName(f.strGroup)).BeginObject();
            strOpenGroup = f.strGroup;
        }
        json.Key(strOpenGroup.empty() ? ZOLT_JsonName(f.strKey) : f.strKey);
        if (f.bNumber)
            json.Number(f.nValue);
        else
            json.String(f.strValue);
    }
    if (!strOpenGroup.empty()) json.EndObject();
    out << json.EndObject().Text() << '\n';
}
