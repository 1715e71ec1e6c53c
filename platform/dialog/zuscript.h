// A dialog host that plays a script: the test stand-in for a person at the screen. Each
// modal dialog takes actions from the front of the script until it ends; a dialog opened
// from within another takes the actions that follow, then hands back. Message boxes and help
// pages are recorded; a box is answered by an AnswerBox action at the front of the script,
// else with IDOK. An exhausted script cancels the dialog.
#pragma once

#include "zudialog.h"

#include <cstdint>
#include <string>
#include <vector>

class ZuScriptedHost : public ZuDialogHost {
public:
    enum class Kind { SetText, Click, Select, AnswerBox };
    struct Action {
        Kind kind;
        int id = 0;
        std::u16string text;
        int answer = ZU_IDOK;
    };
    struct Box {
        std::u16string text;
        std::u16string caption;
        std::uint32_t flags;
        int answer;
    };
    struct Seen {
        std::uint16_t templateId;
        std::u16string caption;
    };

    ZuScriptedHost& setText(int id, std::u16string text);
    ZuScriptedHost& click(int id);
    ZuScriptedHost& select(int id, std::u16string text);
    ZuScriptedHost& answerBox(int answer);

    void runModal(ZuHwnd dialog, std::uint16_t templateId) override;
    int messageBox(ZuHwnd owner, const char16_t* text, const char16_t* caption, std::uint32_t flags) override;
    void showHelpPage(const char* path) override { helpPages.emplace_back(path); }

    std::vector<Action> script;
    std::size_t next = 0;
    std::vector<Box> boxes;
    std::vector<Seen> dialogs;
    std::vector<std::string> helpPages;
    // Actions the "user" could not perform (a disabled or missing control).
    std::vector<int> refused;
    // Called once per modal dialog after its initialisation, before any action: a test looks
    // at the dialog's fields here.
    void (*inspect)(ZuHwnd dialog, std::uint16_t templateId, void* context) = nullptr;
    void* inspectContext = nullptr;
};

// Installs a host for a scope.
class ZuHostScope {
public:
    explicit ZuHostScope(ZuDialogHost* host) : previous(zuSetDialogHost(host)) {}
    ~ZuHostScope() { zuSetDialogHost(previous); }
    ZuHostScope(const ZuHostScope&) = delete;
    ZuHostScope& operator=(const ZuHostScope&) = delete;

private:
    ZuDialogHost* previous;
};
