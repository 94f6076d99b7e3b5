#include "console/InfoFields.h"

#include <ostream>

#include "console/CommandContext.h"
#include "console/JsonWriter.h"

void InfoFields::Print(std::ostream& out, bool bJson) const {
    if (!bJson) {
        for (const auto& [strKey, strValue] : m_lines)
            out << ZOLT_Printable(strKey) << ": " << ZOLT_Printable(strValue) << '\n';
        return;
    }
    CJsonWriter json;
    json.BeginObject();
    for (const auto& [strName, value] : m_members) value(json.Key(strName));
    out << json.EndObject().Text() << '\n';
}

InfoFields::Value InfoFields::Text(std::string strText) {
    return [s = std::move(strText)](CJsonWriter& json) { json.String(s); };
}

InfoFields::Value InfoFields::Number(uint64_t n) {
    return [n](CJsonWriter& json) { json.Number(n); };
}

InfoFields::Value InfoFields::Flag(bool b) {
    return [b](CJsonWriter& json) { json.Bool(b); };
}

InfoFields::Value InfoFields::Null() {
    return [](CJsonWriter& json) { json.Null(); };
}

InfoFields::Value InfoFields::TextOrNull(std::string strText) {
    if (strText.empty()) return Null();
    return Text(std::move(strText));
}
