// The headless dialog layer: windows, dialog boxes, controls and message boxes shaped like
// the Windows calls the libraries make, without any window system.
//
// Dialog templates come from a library's resources as data. A modal dialog is built from
// its template, its procedure receives WM_INITDIALOG, and then the installed host decides
// what the "user" does: it sets fields, clicks buttons and answers message boxes, while the
// dialog procedure reacts exactly as it would to real input. With no host installed a
// dialog cannot be shown (DialogBoxParam fails with -1) and a message box is not shown
// (result 0), which is what a driver sees when it is loaded without a desktop.
//
// Everything runs on the calling thread; the window table is shared and locked.
#pragma once

#include "zuresfmt.h"

#include <cstddef>
#include <cstdint>

using ZuHwnd = std::uint32_t; // 0: no window
using ZuWParam = std::uintptr_t;
using ZuLParam = std::intptr_t;
using ZuLResult = std::intptr_t;
using ZuDialogProc = ZuLResult (*)(ZuHwnd dialog, std::uint32_t message, ZuWParam wParam, ZuLParam lParam);

// The desktop: a parent that counts as none.
constexpr ZuHwnd ZuDesktopWindow = 0xFFFFFFFFu;

enum : std::uint32_t {
    ZU_WM_CLOSE = 0x0010,
    ZU_WM_NOTIFY = 0x004E,
    ZU_WM_HELP = 0x0053,
    ZU_WM_CONTEXTMENU = 0x007B,
    ZU_WM_INITDIALOG = 0x0110,
    ZU_WM_COMMAND = 0x0111,
};
enum : std::uint16_t { ZU_BN_CLICKED = 0, ZU_EN_CHANGE = 0x0300, ZU_CBN_SELCHANGE = 1 };
enum : int { ZU_IDOK = 1, ZU_IDCANCEL = 2, ZU_IDABORT = 3, ZU_IDRETRY = 4, ZU_IDIGNORE = 5, ZU_IDYES = 6, ZU_IDNO = 7 };
enum : std::uint32_t {
    ZU_MB_OK = 0x0,
    ZU_MB_OKCANCEL = 0x1,
    ZU_MB_YESNO = 0x4,
    ZU_MB_ICONERROR = 0x10,
    ZU_MB_ICONQUESTION = 0x20,
    ZU_MB_ICONWARNING = 0x30,
    ZU_MB_ICONINFORMATION = 0x40,
    ZU_MB_TASKMODAL = 0x2000,
};
enum : int { ZU_SM_CXSCREEN = 0, ZU_SM_CYSCREEN = 1 };
enum : int { ZU_BST_UNCHECKED = 0, ZU_BST_CHECKED = 1 };

inline ZuWParam zuMakeWParam(std::uint16_t low, std::uint16_t high) { return ZuWParam(low) | (ZuWParam(high) << 16); }
inline std::uint16_t zuLowWord(ZuWParam w) { return std::uint16_t(w & 0xFFFF); }
inline std::uint16_t zuHighWord(ZuWParam w) { return std::uint16_t((w >> 16) & 0xFFFF); }

struct ZuRect {
    int left, top, right, bottom;
};

// What the user does. A host drives each modal dialog after its WM_INITDIALOG and answers
// message boxes; it must never block waiting for a person.
class ZuDialogHost {
public:
    virtual ~ZuDialogHost() = default;
    // Called once the dialog has handled WM_INITDIALOG; returns when the dialog has ended
    // or the host has nothing more to do (the layer then cancels the dialog).
    virtual void runModal(ZuHwnd dialog, std::uint16_t templateId) = 0;
    virtual int messageBox(ZuHwnd owner, const char16_t* text, const char16_t* caption, std::uint32_t flags) = 0;
    // A help page the libraries want shown; the default shows nothing.
    virtual void showHelpPage(const char* /*path*/) {}
};

// Installs the host for the process (null: none). Returns the previous one.
ZuDialogHost* zuSetDialogHost(ZuDialogHost* host);
ZuDialogHost* zuDialogHost();

// The modal dialog of a template: the dialog's result from EndDialog, or -1 when it cannot
// be shown (no host, no template, out of memory).
ZuLResult zuDialogBoxParam(const ZuDialogTemplate* dialogTemplate, ZuHwnd owner, ZuDialogProc procedure,
                           ZuLParam parameter);
int zuEndDialog(ZuHwnd dialog, ZuLResult result);
// True once EndDialog was called (or the dialog is gone).
bool zuDialogEnded(ZuHwnd dialog);
// What a click does to a button's own state before WM_COMMAND: a check box toggles, a radio
// button is checked and the others of its group cleared.
void zuClickControl(ZuHwnd dialog, int id);
// Sends a message to a dialog's procedure.
ZuLResult zuSendMessage(ZuHwnd window, std::uint32_t message, ZuWParam wParam, ZuLParam lParam);
int zuMessageBox(ZuHwnd owner, const char16_t* text, const char16_t* caption, std::uint32_t flags);

// Windows and controls.
bool zuIsWindow(ZuHwnd window);
ZuHwnd zuGetDlgItem(ZuHwnd dialog, int id);
int zuGetDlgCtrlId(ZuHwnd control);
ZuHwnd zuGetParent(ZuHwnd window);
bool zuIsChild(ZuHwnd parent, ZuHwnd window);
ZuHwnd zuGetActiveWindow();
ZuHwnd zuSetActiveWindow(ZuHwnd window);
ZuHwnd zuSetFocus(ZuHwnd window);
ZuHwnd zuGetFocus();
bool zuEnableWindow(ZuHwnd window, bool enable);
bool zuIsWindowEnabled(ZuHwnd window);
bool zuShowWindow(ZuHwnd window, bool show);
bool zuIsWindowVisible(ZuHwnd window);
bool zuIsIconic(ZuHwnd window);
bool zuGetWindowRect(ZuHwnd window, ZuRect* rect);
bool zuSetWindowPos(ZuHwnd window, int x, int y);
int zuGetSystemMetrics(int index);

bool zuSetDlgItemText(ZuHwnd dialog, int id, const char16_t* text);
// Copies at most max - 1 units and a NUL; returns the units copied.
std::size_t zuGetDlgItemText(ZuHwnd dialog, int id, char16_t* buffer, std::size_t max);
std::size_t zuGetDlgItemTextLength(ZuHwnd dialog, int id);
// EM_LIMITTEXT: the most units a user can type into an edit control (0: no limit).
bool zuLimitDlgItemText(ZuHwnd dialog, int id, std::size_t limit);
bool zuCheckDlgButton(ZuHwnd dialog, int id, int state);
int zuIsDlgButtonChecked(ZuHwnd dialog, int id);
bool zuCheckRadioButton(ZuHwnd dialog, int firstId, int lastId, int checkId);
// Combo boxes: items, selection by index or text.
int zuComboAddString(ZuHwnd dialog, int id, const char16_t* text);
int zuComboSelectString(ZuHwnd dialog, int id, const char16_t* text);
int zuComboGetCurSel(ZuHwnd dialog, int id);
int zuComboSetCurSel(ZuHwnd dialog, int id, int index);
int zuComboGetCount(ZuHwnd dialog, int id);

// The window property through which a dialog procedure finds its owner object.
bool zuSetProp(ZuHwnd window, const char* name, void* value);
void* zuGetProp(ZuHwnd window, const char* name);
void* zuRemoveProp(ZuHwnd window, const char* name);
