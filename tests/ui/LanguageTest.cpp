// The window in English: its logic's titles, questions and messages and the Qt view's own
// buttons and labels come in the language chosen for the process.
#include <QLabel>

#include "WindowFixture.h"
#include "file/ZOLT_Lang.h"
#include "ui/qt/InputBox.h"

namespace {

using namespace uit;

// Switches the process to English before the window is made and back to the tests' Chinese.
template <class Base>
class InEnglish : public Base {
protected:
    void SetUp() override {
        ZOLT_SetLanguage(ZOLT_Language::English);
        Base::SetUp();
    }
    void TearDown() override {
        Base::TearDown();
        ZOLT_SetLanguage(ZOLT_Language::Chinese);
    }
};

using EnglishWindow = InEnglish<WindowTest>;
using EnglishQtWindow = InEnglish<QtWindowTest>;

TEST_F(EnglishWindow, TitleAboutAndMessages) {
    OpenGood(image);
    EXPECT_EQ(Title(), "ZOLT_UMD v2010.05.18.0 [write mode] - work.iso");
    dlg->OnAbout();
    ASSERT_EQ(host.abouts.size(), 1u);
    EXPECT_EQ(host.abouts[0].strCaption, "About");
    // An original that is no image: the message a failing open gives.
    const fs::path bogus = tmp / "bogus.iso";
    zt::WriteBytes(bogus, std::string(40000, 'x'));
    host.files.push_back(bogus);
    host.files.push_back(tmp / "a.zopk");
    host.answers.push_back(EAnswer::No);
    host.answers.push_back(EAnswer::No);
    dlg->OnCreatePatch();
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_EQ(host.messages[0].text, "Opening the ISO failed");
    ASSERT_GE(host.fileRequests.size(), 1u);
    EXPECT_EQ(host.fileRequests.back().strFilter.find("所有文件"), std::string::npos);
}

TEST_F(EnglishQtWindow, ButtonsAndInputBox) {
    const struct {
        const char* name;
        const char* text;
    } kButtons[] = {{"openButton", "Open ISO"},       {"applyPatchButton", "Apply patch"},
                    {"createPatchButton", "Create patch"}, {"expandButton", "Grow ISO"},
                    {"aboutButton", "About"}};
    for (const auto& b : kButtons) {
        ASSERT_NE(Button(b.name), nullptr) << b.name;
        EXPECT_EQ(Button(b.name)->text().toStdString(), b.text) << b.name;
    }
    CInputBox box(ZT("扩容ISO"), ZT("输入要扩容LBA数"), 0, 5000, ENumberKind::SectorCount);
    QStringList texts;
    for (const QLabel* label : box.findChildren<QLabel*>()) texts << label->text();
    EXPECT_TRUE(texts.contains("Decimal sector count") && texts.contains("Hexadecimal sector count"))
        << texts.join('|').toStdString();
    EXPECT_EQ(box.findChild<QLabel*>("limitLabel")->text(), "Maximum 5000 (0x1388)");
    EXPECT_EQ(box.windowTitle(), "Grow ISO");
}

}  // namespace
