#pragma once
// What info prints, kept as two lists filled side by side: the text's "KEY: VALUE" lines and
// the JSON document's members. The text says a thing the way a person reads it ("no (REASON),
// writes refused"); the member says the same typed (a boolean, a number, null, a list), under a
// name that never depends on what the image holds.
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

class CJsonWriter;

class InfoFields {
public:
    // Writes one JSON value.
    using Value = std::function<void(CJsonWriter&)>;

    void Line(const std::string& strKey, const std::string& strValue) { m_lines.push_back({strKey, strValue}); }
    void Member(const std::string& strName, Value value) { m_members.push_back({strName, std::move(value)}); }
    // A line and the member that says the same.
    void Both(const std::string& strKey, const std::string& strText, const std::string& strName, Value value) {
        Line(strKey, strText);
        Member(strName, std::move(value));
    }

    void Print(std::ostream& out, bool bJson) const;

    static Value Text(std::string strText);
    static Value Number(uint64_t n);
    static Value Flag(bool b);
    static Value Null();
    // strText, or null when it is empty.
    static Value TextOrNull(std::string strText);

private:
    std::vector<std::pair<std::string, std::string>> m_lines;
    std::vector<std::pair<std::string, Value>> m_members;
};
