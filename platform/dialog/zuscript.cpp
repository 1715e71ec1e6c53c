/*
 * Feeds a queue of pretend user actions to dialogs and message boxes. The chained builder calls
 * append to the queue, and runModal and messageBox advance one shared position in it, so a box or
 * dialog opened from inside a dialog procedure carries on right after the action that opened it.
 */
#include "zuscript.h"

ZuScriptedHost& ZuScriptedHost::setText(int id, std::u16string text) {
    script.push_back(Action{Kind::SetText, id, std::move(text)});
    return *this;
}

ZuScriptedHost& ZuScriptedHost::click(int id) {
    script.push_back(Action{Kind::Click, id, {}});
    return *this;
}

ZuScriptedHost& ZuScriptedHost::select(int id, std::u16string text) {
    script.push_back(Action{Kind::Select, id, std::move(text)});
    return *this;
}

ZuScriptedHost& ZuScriptedHost::answerBox(int answer) {
    Action a{Kind::AnswerBox, 0, {}};
    a.answer = answer;
    script.push_back(a);
    return *this;
}

void ZuScriptedHost::runModal(ZuHwnd dialog, std::uint16_t templateId) {
    dialogs.push_back(Seen{templateId, {}});
    if (inspect) {
        inspect(dialog, templateId, inspectContext);
    }
    // EndDialog only marks the dialog; the layer takes it down once this returns.
    while (next < script.size() && !zuDialogEnded(dialog)) {
        const Action& action = script[next];
        if (action.kind == Kind::AnswerBox) {
            return; // meant for a box of an outer dialog: hand back
        }
        // Step past the action before its message is sent: the procedure may open a box or another
        // dialog, which re-enters this host and must find the following action at the front.
        ++next;
        ZuHwnd control = zuGetDlgItem(dialog, action.id);
        // A refused action is still used up, and the procedure hears nothing of it.
        if (!control || !zuIsWindowEnabled(control)) {
            refused.push_back(action.id);
            continue;
        }
        auto id = static_cast<std::uint16_t>(action.id);
        switch (action.kind) {
        case Kind::SetText:
            zuSetDlgItemText(dialog, action.id, action.text.c_str());
            zuSendMessage(dialog, ZU_WM_COMMAND, zuMakeWParam(id, ZU_EN_CHANGE), ZuLParam(control));
            break;
        case Kind::Select:
            zuComboSelectString(dialog, action.id, action.text.c_str());
            zuSendMessage(dialog, ZU_WM_COMMAND, zuMakeWParam(id, ZU_CBN_SELCHANGE), ZuLParam(control));
            break;
        case Kind::Click:
            // The button's own state changes first, so the procedure already reads the new state
            // on WM_COMMAND.
            zuClickControl(dialog, action.id);
            zuSendMessage(dialog, ZU_WM_COMMAND, zuMakeWParam(id, ZU_BN_CLICKED), ZuLParam(control));
            break;
        case Kind::AnswerBox:
            break;
        }
    }
}

int ZuScriptedHost::messageBox(ZuHwnd, const char16_t* text, const char16_t* caption, std::uint32_t flags) {
    int answer = ZU_IDOK;
    // An action of another kind stays in place for the dialog.
    if (next < script.size() && script[next].kind == Kind::AnswerBox) {
        answer = script[next].answer;
        ++next;
    }
    boxes.push_back(Box{text, caption, flags, answer});
    return answer;
}
