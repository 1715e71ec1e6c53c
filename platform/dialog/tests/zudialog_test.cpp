#include "zuscript.h"

#include <gtest/gtest.h>

#include <string>

namespace {

const ZuControlTemplate controls[] = {
    {1, ZuControlKind::DefPushButton, 0, u"OK", 0, 0, 40, 14},
    {2, ZuControlKind::PushButton, 0, u"Cancel", 0, 0, 40, 14},
    {300, ZuControlKind::Edit, 0, u"", 0, 0, 100, 12},
    {301, ZuControlKind::Edit, ZuStyleDisabled, u"fixed", 0, 0, 100, 12},
    {302, ZuControlKind::CheckBox, 0, u"Remember", 0, 0, 60, 10},
    {303, ZuControlKind::RadioButton, ZuStyleGroup, u"A", 0, 0, 20, 10},
    {304, ZuControlKind::RadioButton, 0, u"B", 0, 0, 20, 10},
    {305, ZuControlKind::ComboBox, 0, u"", 0, 0, 60, 40},
    {306, ZuControlKind::PushButton, 0, u"About", 0, 0, 40, 14},
};
const ZuDialogTemplate logon = {10, u"Logon", 0, 200, 120, sizeof controls / sizeof controls[0], controls};
const ZuControlTemplate aboutControls[] = {{1, ZuControlKind::DefPushButton, 0, u"Close", 0, 0, 40, 14}};
const ZuDialogTemplate about = {20, u"About", 0, 100, 60, 1, aboutControls};

struct Outcome {
    std::u16string user;
    int remember = -1;
    int radioA = -1, radioB = -1;
    int combo = -1;
    std::u16string events;
    int aboutResult = 0;
};

std::u16string textOf(ZuHwnd dialog, int id) {
    char16_t buffer[64];
    zuGetDlgItemText(dialog, id, buffer, 64);
    return buffer;
}

ZuLResult logonProc(ZuHwnd dialog, std::uint32_t message, ZuWParam wParam, ZuLParam lParam) {
    auto* out = static_cast<Outcome*>(zuGetProp(dialog, "Handle"));
    switch (message) {
    case ZU_WM_INITDIALOG:
        zuSetProp(dialog, "Handle", reinterpret_cast<void*>(lParam));
        out = reinterpret_cast<Outcome*>(lParam);
        out->events += u"init;";
        zuSetDlgItemText(dialog, 300, u"scott");
        zuComboAddString(dialog, 305, u"one");
        zuComboAddString(dialog, 305, u"two");
        return 1;
    case ZU_WM_COMMAND:
        switch (zuLowWord(wParam)) {
        case 300:
            if (zuHighWord(wParam) == ZU_EN_CHANGE) {
                out->events += u"change;";
            }
            return 1;
        case 306:
            out->aboutResult = int(zuDialogBoxParam(
                &about, dialog,
                [](ZuHwnd d, std::uint32_t m, ZuWParam w, ZuLParam) -> ZuLResult {
                    if (m == ZU_WM_COMMAND && zuLowWord(w) == ZU_IDOK) {
                        zuEndDialog(d, 7);
                    }
                    return 0;
                },
                0));
            return 1;
        case ZU_IDOK:
            out->user = textOf(dialog, 300);
            out->remember = zuIsDlgButtonChecked(dialog, 302);
            out->radioA = zuIsDlgButtonChecked(dialog, 303);
            out->radioB = zuIsDlgButtonChecked(dialog, 304);
            out->combo = zuComboGetCurSel(dialog, 305);
            if (out->user.empty()) {
                zuMessageBox(dialog, u"A user name is needed.", u"Logon", ZU_MB_OK | ZU_MB_ICONWARNING);
                return 1; // stays open
            }
            out->events += u"ok;";
            zuEndDialog(dialog, ZU_IDOK);
            return 1;
        case ZU_IDCANCEL:
            out->events += u"cancel;";
            zuEndDialog(dialog, ZU_IDCANCEL);
            return 1;
        }
    }
    return 0;
}

TEST(DialogLayer, ScriptedRunThroughInitChangeAndOk) {
    ZuScriptedHost host;
    ZuHostScope scope(&host);
    host.setText(300, u"")
        .click(ZU_IDOK)
        .answerBox(ZU_IDOK) // refused: empty name, box answered
        .setText(300, u"tiger")
        .click(302)
        .click(304)
        .select(305, u"two")
        .setText(301, u"nope") // disabled: the user cannot type there
        .click(306)
        .click(ZU_IDOK) // closes About
        .click(ZU_IDOK);
    Outcome out;
    EXPECT_EQ(zuDialogBoxParam(&logon, 0, logonProc, ZuLParam(&out)), ZU_IDOK);
    EXPECT_EQ(out.events, u"init;change;change;ok;");
    EXPECT_EQ(out.user, u"tiger");
    EXPECT_EQ(out.remember, 1);
    EXPECT_EQ(out.radioA, 0);
    EXPECT_EQ(out.radioB, 1);
    EXPECT_EQ(out.combo, 1);
    EXPECT_EQ(out.aboutResult, 7);
    ASSERT_EQ(host.boxes.size(), 1u);
    EXPECT_EQ(host.boxes[0].text, u"A user name is needed.");
    EXPECT_EQ(host.boxes[0].flags, ZU_MB_OK | ZU_MB_ICONWARNING);
    EXPECT_EQ(host.refused, std::vector<int>{301});
    ASSERT_EQ(host.dialogs.size(), 2u);
    EXPECT_EQ(host.dialogs[1].templateId, 20);
    EXPECT_EQ(zuGetActiveWindow(), 0u);
}

TEST(DialogLayer, ExhaustedScriptCancels) {
    ZuScriptedHost host;
    ZuHostScope scope(&host);
    host.setText(300, u"x");
    Outcome out;
    EXPECT_EQ(zuDialogBoxParam(&logon, 0, logonProc, ZuLParam(&out)), ZU_IDCANCEL);
    EXPECT_EQ(out.events, u"init;change;cancel;");
}

TEST(DialogLayer, WithoutAHostNothingIsShown) {
    ASSERT_EQ(zuDialogHost(), nullptr);
    Outcome out;
    EXPECT_EQ(zuDialogBoxParam(&logon, 0, logonProc, ZuLParam(&out)), -1);
    EXPECT_EQ(out.events, u"");
    EXPECT_EQ(zuMessageBox(0, u"t", u"c", ZU_MB_OK), 0);
}

TEST(DialogLayer, ControlsAndPropertiesSeenFromTheHost) {
    ZuScriptedHost host;
    ZuHostScope scope(&host);
    bool inspected = false;
    host.inspectContext = &inspected;
    host.inspect = [](ZuHwnd dialog, std::uint16_t templateId, void* context) {
        *static_cast<bool*>(context) = true;
        EXPECT_EQ(templateId, 10);
        char16_t small[4];
        EXPECT_EQ(zuGetDlgItemText(dialog, 301, small, 4), 3u);
        EXPECT_EQ(std::u16string(small), u"fix");
        EXPECT_EQ(zuGetDlgItemTextLength(dialog, 301), 5u);
        EXPECT_EQ(textOf(dialog, 300), u"scott"); // set by WM_INITDIALOG
        EXPECT_EQ(zuComboGetCount(dialog, 305), 2);
        EXPECT_FALSE(zuIsWindowEnabled(zuGetDlgItem(dialog, 301)));
        EXPECT_EQ(zuGetDlgItem(dialog, 999), 0u);
        EXPECT_EQ(zuGetParent(zuGetDlgItem(dialog, 300)), dialog);
        EXPECT_TRUE(zuIsChild(dialog, zuGetDlgItem(dialog, 300)));
        EXPECT_EQ(zuGetActiveWindow(), dialog);
        void* owner = zuRemoveProp(dialog, "Handle");
        EXPECT_NE(owner, nullptr);
        EXPECT_EQ(zuGetProp(dialog, "Handle"), nullptr);
        EXPECT_TRUE(zuSetProp(dialog, "Handle", owner));
        EXPECT_FALSE(zuSetProp(dialog, "AVeryLongPropertyNameThatDoesNotFit", owner));
    };
    Outcome out;
    EXPECT_EQ(zuDialogBoxParam(&logon, 0, logonProc, ZuLParam(&out)), ZU_IDCANCEL);
    EXPECT_TRUE(inspected);
    EXPECT_EQ(out.events, u"init;cancel;");
}

} // namespace
