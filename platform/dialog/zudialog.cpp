#include "zudialog.h"

#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {

constexpr int MaxWindows = 512;
constexpr int MaxProps = 4;

struct Window {
    ZuHwnd handle = 0;
    ZuHwnd parent = 0;
    bool dialog = false;
    int id = 0;
    ZuControlKind kind = ZuControlKind::Static;
    std::uint32_t style = 0;
    char16_t* text = nullptr;
    std::size_t textLength = 0;
    std::size_t textLimit = 0;
    int checked = 0;
    bool enabled = true;
    bool visible = true;
    ZuRect rect{0, 0, 0, 0};
    ZuDialogProc procedure = nullptr;
    bool ended = false;
    ZuLResult result = 0;
    char propNames[MaxProps][32] = {};
    void* propValues[MaxProps] = {};
    char16_t** items = nullptr;
    int itemCount = 0;
    int currentSelection = -1;
};

std::mutex tableLock;
Window windows[MaxWindows];
ZuHwnd nextHandle = 1;
ZuHwnd activeWindow = 0;
ZuHwnd focusWindow = 0;
ZuDialogHost* host = nullptr;

Window* find(ZuHwnd handle) {
    if (!handle || handle == ZuDesktopWindow) {
        return nullptr;
    }
    for (auto& w : windows) {
        if (w.handle == handle) {
            return &w;
        }
    }
    return nullptr;
}

Window* findChild(ZuHwnd dialog, int id) {
    for (auto& w : windows) {
        if (w.handle && w.parent == dialog && !w.dialog && w.id == id) {
            return &w;
        }
    }
    return nullptr;
}

char16_t* duplicate(const char16_t* text, std::size_t* length) {
    std::size_t n = 0;
    while (text && text[n]) {
        ++n;
    }
    auto* copy = static_cast<char16_t*>(std::malloc((n + 1) * sizeof(char16_t)));
    if (!copy) {
        return nullptr;
    }
    if (n) {
        std::memcpy(copy, text, n * sizeof(char16_t));
    }
    copy[n] = 0;
    if (length) {
        *length = n;
    }
    return copy;
}

bool equalText(const char16_t* a, const char16_t* b) {
    if (!a || !b) {
        return a == b;
    }
    while (*a && *a == *b) {
        ++a;
        ++b;
    }
    return *a == *b;
}

void release(Window& w) {
    std::free(w.text);
    for (int i = 0; i < w.itemCount; ++i) {
        std::free(w.items[i]);
    }
    std::free(w.items);
    w = Window{};
}

Window* create(ZuHwnd parent) {
    for (auto& w : windows) {
        if (!w.handle) {
            w = Window{};
            w.handle = nextHandle++;
            if (nextHandle == ZuDesktopWindow) {
                nextHandle = 1;
            }
            w.parent = parent;
            return &w;
        }
    }
    return nullptr;
}

void destroyDialog(ZuHwnd dialog) {
    for (auto& w : windows) {
        if (w.handle && w.parent == dialog && !w.dialog) {
            release(w);
        }
    }
    if (Window* d = find(dialog)) {
        release(*d);
    }
    if (focusWindow && !find(focusWindow)) {
        focusWindow = 0;
    }
}

ZuDialogProc procedureOf(ZuHwnd window) {
    std::lock_guard<std::mutex> guard(tableLock);
    Window* w = find(window);
    return w && w->dialog ? w->procedure : nullptr;
}

bool ended(ZuHwnd dialog) {
    std::lock_guard<std::mutex> guard(tableLock);
    Window* w = find(dialog);
    return !w || w->ended;
}

} // namespace

ZuDialogHost* zuSetDialogHost(ZuDialogHost* newHost) {
    std::lock_guard<std::mutex> guard(tableLock);
    ZuDialogHost* old = host;
    host = newHost;
    return old;
}

ZuDialogHost* zuDialogHost() {
    std::lock_guard<std::mutex> guard(tableLock);
    return host;
}

ZuLResult zuDialogBoxParam(const ZuDialogTemplate* dialogTemplate, ZuHwnd owner, ZuDialogProc procedure,
                           ZuLParam parameter) {
    ZuDialogHost* driver = zuDialogHost();
    if (!driver || !dialogTemplate || !procedure) {
        return -1;
    }
    ZuHwnd dialog;
    ZuHwnd previousActive;
    {
        std::lock_guard<std::mutex> guard(tableLock);
        Window* d = create(owner == ZuDesktopWindow ? 0 : owner);
        if (!d) {
            return -1;
        }
        d->dialog = true;
        d->id = dialogTemplate->id;
        d->procedure = procedure;
        d->style = dialogTemplate->style;
        d->rect = ZuRect{0, 0, dialogTemplate->cx, dialogTemplate->cy};
        d->text = duplicate(dialogTemplate->caption, &d->textLength);
        dialog = d->handle;
        for (std::uint16_t i = 0; i < dialogTemplate->controlCount; ++i) {
            const ZuControlTemplate& t = dialogTemplate->controls[i];
            Window* c = create(dialog);
            if (!c) {
                destroyDialog(dialog);
                return -1;
            }
            c->id = t.id;
            c->kind = t.kind;
            c->style = t.style;
            c->enabled = !(t.style & ZuStyleDisabled);
            c->visible = !(t.style & ZuStyleHidden);
            c->rect = ZuRect{t.x, t.y, t.x + t.cx, t.y + t.cy};
            c->text = duplicate(t.text, &c->textLength);
        }
        previousActive = activeWindow;
        activeWindow = dialog;
    }
    ZuLResult focusDefault = procedure(dialog, ZU_WM_INITDIALOG, 0, parameter);
    (void)focusDefault;
    if (!ended(dialog)) {
        driver->runModal(dialog, dialogTemplate->id);
    }
    if (!ended(dialog)) {
        // The host has nothing more to do: the user closes the dialog.
        procedure(dialog, ZU_WM_COMMAND, zuMakeWParam(ZU_IDCANCEL, ZU_BN_CLICKED), 0);
    }
    ZuLResult result;
    {
        std::lock_guard<std::mutex> guard(tableLock);
        Window* d = find(dialog);
        result = d && d->ended ? d->result : ZuLResult(ZU_IDCANCEL);
        destroyDialog(dialog);
        activeWindow = find(previousActive) ? previousActive : 0;
    }
    return result;
}

int zuEndDialog(ZuHwnd dialog, ZuLResult result) {
    std::lock_guard<std::mutex> guard(tableLock);
    Window* d = find(dialog);
    if (!d || !d->dialog) {
        return 0;
    }
    d->ended = true;
    d->result = result;
    return 1;
}

bool zuDialogEnded(ZuHwnd dialog) { return ended(dialog); }

void zuClickControl(ZuHwnd dialog, int id) {
    std::lock_guard<std::mutex> guard(tableLock);
    Window* c = findChild(dialog, id);
    if (!c) {
        return;
    }
    if (c->kind == ZuControlKind::CheckBox) {
        c->checked = c->checked ? ZU_BST_UNCHECKED : ZU_BST_CHECKED;
    } else if (c->kind == ZuControlKind::RadioButton) {
        // The group runs from the nearest radio button with the group style up to the next
        // one; controls are created in template order, so handles give that order.
        ZuHwnd start = 0, end = 0;
        for (auto& w : windows) {
            if (w.handle && w.parent == dialog && w.kind == ZuControlKind::RadioButton && (w.style & ZuStyleGroup)) {
                if (w.handle <= c->handle) {
                    start = w.handle > start ? w.handle : start;
                } else if (!end || w.handle < end) {
                    end = w.handle;
                }
            }
        }
        for (auto& w : windows) {
            if (w.handle && w.parent == dialog && w.kind == ZuControlKind::RadioButton && w.handle >= start &&
                (!end || w.handle < end)) {
                w.checked = &w == c ? ZU_BST_CHECKED : ZU_BST_UNCHECKED;
            }
        }
    }
}

ZuLResult zuSendMessage(ZuHwnd window, std::uint32_t message, ZuWParam wParam, ZuLParam lParam) {
    ZuDialogProc procedure = procedureOf(window);
    return procedure ? procedure(window, message, wParam, lParam) : 0;
}

int zuMessageBox(ZuHwnd owner, const char16_t* text, const char16_t* caption, std::uint32_t flags) {
    ZuDialogHost* driver = zuDialogHost();
    return driver ? driver->messageBox(owner, text ? text : u"", caption ? caption : u"", flags) : 0;
}

bool zuIsWindow(ZuHwnd window) {
    std::lock_guard<std::mutex> guard(tableLock);
    return find(window) != nullptr;
}

ZuHwnd zuGetDlgItem(ZuHwnd dialog, int id) {
    std::lock_guard<std::mutex> guard(tableLock);
    Window* c = findChild(dialog, id);
    return c ? c->handle : 0;
}

int zuGetDlgCtrlId(ZuHwnd control) {
    std::lock_guard<std::mutex> guard(tableLock);
    Window* c = find(control);
    return c ? c->id : 0;
}

ZuHwnd zuGetParent(ZuHwnd window) {
    std::lock_guard<std::mutex> guard(tableLock);
    Window* w = find(window);
    return w ? w->parent : 0;
}

bool zuIsChild(ZuHwnd parent, ZuHwnd window) {
    std::lock_guard<std::mutex> guard(tableLock);
    for (Window* w = find(window); w && w->parent; w = find(w->parent)) {
        if (w->parent == parent) {
            return true;
        }
    }
    return false;
}

ZuHwnd zuGetActiveWindow() {
    std::lock_guard<std::mutex> guard(tableLock);
    return activeWindow;
}

ZuHwnd zuSetActiveWindow(ZuHwnd window) {
    std::lock_guard<std::mutex> guard(tableLock);
    ZuHwnd old = activeWindow;
    if (find(window)) {
        activeWindow = window;
    }
    return old;
}

ZuHwnd zuSetFocus(ZuHwnd window) {
    std::lock_guard<std::mutex> guard(tableLock);
    ZuHwnd old = focusWindow;
    if (find(window)) {
        focusWindow = window;
    }
    return old;
}

ZuHwnd zuGetFocus() {
    std::lock_guard<std::mutex> guard(tableLock);
    return focusWindow;
}

bool zuEnableWindow(ZuHwnd window, bool enable) {
    std::lock_guard<std::mutex> guard(tableLock);
    Window* w = find(window);
    if (!w) {
        return false;
    }
    bool wasDisabled = !w->enabled;
    w->enabled = enable;
    return wasDisabled;
}

bool zuIsWindowEnabled(ZuHwnd window) {
    std::lock_guard<std::mutex> guard(tableLock);
    Window* w = find(window);
    return w && w->enabled;
}

bool zuShowWindow(ZuHwnd window, bool show) {
    std::lock_guard<std::mutex> guard(tableLock);
    Window* w = find(window);
    if (!w) {
        return false;
    }
    bool wasVisible = w->visible;
    w->visible = show;
    return wasVisible;
}

bool zuIsWindowVisible(ZuHwnd window) {
    std::lock_guard<std::mutex> guard(tableLock);
    Window* w = find(window);
    return w && w->visible;
}

bool zuIsIconic(ZuHwnd) { return false; }

bool zuGetWindowRect(ZuHwnd window, ZuRect* rect) {
    std::lock_guard<std::mutex> guard(tableLock);
    Window* w = find(window);
    if (window == ZuDesktopWindow) {
        *rect = ZuRect{0, 0, zuGetSystemMetrics(ZU_SM_CXSCREEN), zuGetSystemMetrics(ZU_SM_CYSCREEN)};
        return true;
    }
    if (!w) {
        return false;
    }
    *rect = w->rect;
    return true;
}

bool zuSetWindowPos(ZuHwnd window, int x, int y) {
    std::lock_guard<std::mutex> guard(tableLock);
    Window* w = find(window);
    if (!w) {
        return false;
    }
    int width = w->rect.right - w->rect.left, height = w->rect.bottom - w->rect.top;
    w->rect = ZuRect{x, y, x + width, y + height};
    return true;
}

int zuGetSystemMetrics(int index) {
    switch (index) {
    case ZU_SM_CXSCREEN:
        return 1280;
    case ZU_SM_CYSCREEN:
        return 1024;
    default:
        return 0;
    }
}

bool zuSetDlgItemText(ZuHwnd dialog, int id, const char16_t* text) {
    std::lock_guard<std::mutex> guard(tableLock);
    Window* c = findChild(dialog, id);
    if (!c) {
        return false;
    }
    std::size_t n = 0;
    char16_t* copy = duplicate(text, &n);
    if (!copy) {
        return false;
    }
    std::free(c->text);
    c->text = copy;
    c->textLength = n;
    return true;
}

std::size_t zuGetDlgItemText(ZuHwnd dialog, int id, char16_t* buffer, std::size_t max) {
    std::lock_guard<std::mutex> guard(tableLock);
    Window* c = findChild(dialog, id);
    if (!buffer || max == 0) {
        return 0;
    }
    buffer[0] = 0;
    if (!c || !c->text) {
        return 0;
    }
    std::size_t n = c->textLength < max - 1 ? c->textLength : max - 1;
    std::memcpy(buffer, c->text, n * sizeof(char16_t));
    buffer[n] = 0;
    return n;
}

std::size_t zuGetDlgItemTextLength(ZuHwnd dialog, int id) {
    std::lock_guard<std::mutex> guard(tableLock);
    Window* c = findChild(dialog, id);
    return c ? c->textLength : 0;
}

bool zuLimitDlgItemText(ZuHwnd dialog, int id, std::size_t limit) {
    std::lock_guard<std::mutex> guard(tableLock);
    Window* c = findChild(dialog, id);
    if (!c) {
        return false;
    }
    c->textLimit = limit;
    return true;
}

bool zuCheckDlgButton(ZuHwnd dialog, int id, int state) {
    std::lock_guard<std::mutex> guard(tableLock);
    Window* c = findChild(dialog, id);
    if (!c) {
        return false;
    }
    c->checked = state;
    return true;
}

int zuIsDlgButtonChecked(ZuHwnd dialog, int id) {
    std::lock_guard<std::mutex> guard(tableLock);
    Window* c = findChild(dialog, id);
    return c ? c->checked : 0;
}

bool zuCheckRadioButton(ZuHwnd dialog, int firstId, int lastId, int checkId) {
    std::lock_guard<std::mutex> guard(tableLock);
    bool any = false;
    for (auto& w : windows) {
        if (w.handle && w.parent == dialog && !w.dialog && w.id >= firstId && w.id <= lastId) {
            w.checked = w.id == checkId ? ZU_BST_CHECKED : ZU_BST_UNCHECKED;
            any = true;
        }
    }
    return any;
}

int zuComboAddString(ZuHwnd dialog, int id, const char16_t* text) {
    std::lock_guard<std::mutex> guard(tableLock);
    Window* c = findChild(dialog, id);
    if (!c) {
        return -1;
    }
    char16_t* copy = duplicate(text, nullptr);
    auto** grown = static_cast<char16_t**>(std::realloc(c->items, sizeof(char16_t*) * std::size_t(c->itemCount + 1)));
    if (!copy || !grown) {
        std::free(copy);
        if (grown) {
            c->items = grown;
        }
        return -2; // CB_ERRSPACE
    }
    c->items = grown;
    c->items[c->itemCount] = copy;
    return c->itemCount++;
}

int zuComboSelectString(ZuHwnd dialog, int id, const char16_t* text) {
    int index = -1;
    {
        std::lock_guard<std::mutex> guard(tableLock);
        Window* c = findChild(dialog, id);
        if (!c) {
            return -1;
        }
        for (int i = 0; i < c->itemCount; ++i) {
            if (equalText(c->items[i], text)) {
                index = i;
                break;
            }
        }
        if (index < 0) {
            return -1;
        }
        c->currentSelection = index;
        std::free(c->text);
        c->text = duplicate(c->items[index], &c->textLength);
    }
    return index;
}

int zuComboGetCurSel(ZuHwnd dialog, int id) {
    std::lock_guard<std::mutex> guard(tableLock);
    Window* c = findChild(dialog, id);
    return c ? c->currentSelection : -1;
}

int zuComboSetCurSel(ZuHwnd dialog, int id, int index) {
    std::lock_guard<std::mutex> guard(tableLock);
    Window* c = findChild(dialog, id);
    if (!c || index < -1 || index >= c->itemCount) {
        return -1;
    }
    c->currentSelection = index;
    std::free(c->text);
    c->text = duplicate(index >= 0 ? c->items[index] : u"", &c->textLength);
    return index;
}

int zuComboGetCount(ZuHwnd dialog, int id) {
    std::lock_guard<std::mutex> guard(tableLock);
    Window* c = findChild(dialog, id);
    return c ? c->itemCount : -1;
}

bool zuSetProp(ZuHwnd window, const char* name, void* value) {
    std::lock_guard<std::mutex> guard(tableLock);
    Window* w = find(window);
    if (!w) {
        return false;
    }
    for (int i = 0; i < MaxProps; ++i) {
        if (w->propNames[i][0] && std::strcmp(w->propNames[i], name) == 0) {
            w->propValues[i] = value;
            return true;
        }
    }
    if (std::strlen(name) >= sizeof w->propNames[0]) {
        return false;
    }
    for (int i = 0; i < MaxProps; ++i) {
        if (!w->propNames[i][0]) {
            std::strcpy(w->propNames[i], name);
            w->propValues[i] = value;
            return true;
        }
    }
    return false;
}

void* zuGetProp(ZuHwnd window, const char* name) {
    std::lock_guard<std::mutex> guard(tableLock);
    Window* w = find(window);
    for (int i = 0; w && i < MaxProps; ++i) {
        if (w->propNames[i][0] && std::strcmp(w->propNames[i], name) == 0) {
            return w->propValues[i];
        }
    }
    return nullptr;
}

void* zuRemoveProp(ZuHwnd window, const char* name) {
    std::lock_guard<std::mutex> guard(tableLock);
    Window* w = find(window);
    for (int i = 0; w && i < MaxProps; ++i) {
        if (w->propNames[i][0] && std::strcmp(w->propNames[i], name) == 0) {
            void* value = w->propValues[i];
            w->propNames[i][0] = 0;
            w->propValues[i] = nullptr;
            return value;
        }
    }
    return nullptr;
}
