#pragma once
// Windows writes text through the C runtime's text mode, which turns every "\n" into "\r\n".
// Texts that already hold "\r\n" (the image core's messages) would come out as "\r\r\n": this
// buffer, put in front of such a stream's own, drops a "\r" that directly precedes a "\n".
#include <ostream>
#include <streambuf>

class CLineEndFilter : public std::streambuf {
public:
    // Stands in front of the stream's buffer until destroyed, which flushes and puts it back.
    explicit CLineEndFilter(std::ostream& os);
    ~CLineEndFilter() override;
    CLineEndFilter(const CLineEndFilter&) = delete;
    CLineEndFilter& operator=(const CLineEndFilter&) = delete;

protected:
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char* p, std::streamsize n) override;
    // A "\r" held back stays held: the "\n" that drops it may come with the next write.
    int sync() override;

private:
    bool Put(char c);
    std::ostream& m_os;
    std::streambuf* m_pInner;
    bool m_bHeldCr = false;
};
