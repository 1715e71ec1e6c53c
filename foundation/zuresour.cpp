#include "zuresour.h"

#include "zuansi.h"
#include "zuerror.h"
#include "zulock.h"
#include "zusqlstate.h"
#include "zuprofile.h"
#include "zustate.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <link.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unicode/ustring.h>
#include <unistd.h>

ZU_IDENT("zuresour.cpp", "1.1", "2026-12-27");

extern char** environ;

namespace {

ZuModule processHandle = nullptr;
std::uint32_t processCount = 0;
bool processHandleSet = false;

const ZuResourceDirectory* directoryOf(ZuModule module) {
    if (!module) {
        return nullptr;
    }
    auto entry = reinterpret_cast<ZuResourceEntry>(dlsym(module, ZU_RESOURCE_ENTRY));
    if (!entry) {
        return nullptr;
    }
    const ZuResourceDirectory* directory = entry();
    if (!directory || directory->magic != ZuResourceMagic || directory->version != ZuResourceVersion) {
        return nullptr;
    }
    return directory;
}

const char16_t* findString(ZuModule module, std::uint32_t number) {
    const ZuResourceDirectory* d = directoryOf(module);
    if (!d) {
        return nullptr;
    }
    std::size_t lo = 0, hi = d->stringCount;
    while (lo < hi) {
        std::size_t mid = (lo + hi) / 2;
        if (d->strings[mid].number == number) {
            return d->strings[mid].text;
        }
        if (d->strings[mid].number < number) {
            lo = mid + 1;
        } else {
            hi = mid;
        }
    }
    return nullptr;
}

int loadFromProcessLibrary(std::uint16_t number, char16_t* buffer, std::size_t units) {
    ZuModule module;
    {
        ZuLock lock(zuEnvironmentLock());
        module = processCount ? processHandle : nullptr;
    }
    if (!module) {
        return 1;
    }
    loadStringW(module, number, buffer, units);
    return buffer[0] ? 0 : 1;
}

// Percent-encodes what may not stand in a URL's query.
void appendEncoded(char* out, std::size_t size, const char* text) {
    static const char hex[] = "0123456789ABCDEF";
    std::size_t used = std::strlen(out);
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p && used + 4 < size; ++p) {
        if ((*p >= 'A' && *p <= 'Z') || (*p >= 'a' && *p <= 'z') || (*p >= '0' && *p <= '9') || *p == '-' ||
            *p == '_' || *p == '.') {
            out[used++] = static_cast<char>(*p);
        } else {
            out[used++] = '%';
            out[used++] = hex[*p >> 4];
            out[used++] = hex[*p & 15];
        }
    }
    out[used] = 0;
}

bool toUtf8(const char16_t* text, char* out, std::size_t size, int limit) {
    out[0] = 0;
    if (!text) {
        return true;
    }
    int32_t units = limit < 0 ? -1 : static_cast<int32_t>(strLenW(text) < std::size_t(limit) ? strLenW(text) : limit);
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = 0;
    u_strToUTF8(out, static_cast<int32_t>(size), &length, reinterpret_cast<const UChar*>(text), units, &status);
    if (U_FAILURE(status) || status == U_STRING_NOT_TERMINATED_WARNING || length >= int32_t(size)) {
        out[0] = 0;
        return false;
    }
    return true;
}

// Runs a program without a shell; the child is not waited for.
void launch(const char* program, const char* argument) {
    char* argv[] = {const_cast<char*>(program), const_cast<char*>(argument), nullptr};
    pid_t child;
    posix_spawnp(&child, program, nullptr, nullptr, argv, environ);
}

bool onPath(const char* program) {
    const char* path = std::getenv("PATH");
    if (!path) {
        return false;
    }
    char candidate[ZuModulePathMax];
    while (*path) {
        const char* end = std::strchr(path, ':');
        std::size_t n = end ? std::size_t(end - path) : std::strlen(path);
        if (n && n + std::strlen(program) + 2 < sizeof candidate) {
            std::memcpy(candidate, path, n);
            candidate[n] = '/';
            std::strcpy(candidate + n + 1, program);
            if (access(candidate, X_OK) == 0) {
                return true;
            }
        }
        path += n;
        if (*path == ':') {
            ++path;
        }
    }
    return false;
}

} // namespace

ZuModule zuOwnModule() {
    static ZuModule own = [] {
        Dl_info info;
        ZuModule found = nullptr;
        if (dladdr(reinterpret_cast<void*>(&zuOwnModule), &info) && info.dli_fname) {
            found = dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD);
            // Looking the handle up must not pin the library in the process: the handle stays
            // valid for as long as code of the library runs.
            if (found) {
                dlclose(found);
            }
        }
        return found ? found : dlopen(nullptr, RTLD_NOW);
    }();
    return own;
}

int getModuleDirectory(ZuModule module, char* directory, char* fileName) {
    char path[ZuModulePathMax];
    path[0] = 0;
    struct link_map* map = nullptr;
    if (module && dlinfo(module, RTLD_DI_LINKMAP, &map) == 0 && map && map->l_name && map->l_name[0]) {
        if (std::strlen(map->l_name) >= sizeof path) {
            return 1;
        }
        std::strcpy(path, map->l_name);
    } else {
        ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
        if (n <= 0) {
            return 1;
        }
        path[n] = 0;
    }
    const char* slash = std::strrchr(path, '/');
    if (!path[0] || !slash || slash == path) {
        return 1;
    }
    if (directory) {
        std::size_t n = std::size_t(slash - path);
        std::memcpy(directory, path, n);
        directory[n] = 0;
    }
    if (fileName) {
        std::strcpy(fileName, slash + 1);
    }
    return 0;
}

void getModuleFileNameW(ZuModule module, char16_t* buffer, std::size_t size) {
    if (!buffer || !size) {
        return;
    }
    buffer[0] = 0;
    char directory[ZuModulePathMax], name[ZuModulePathMax], full[2 * ZuModulePathMax];
    if (getModuleDirectory(module, directory, name)) {
        return;
    }
    std::snprintf(full, sizeof full, "%s/%s", directory, name);
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = 0;
    u_strFromUTF8WithSub(reinterpret_cast<UChar*>(buffer), static_cast<int32_t>(size - 1), &length, full, -1, 0xFFFD,
                         nullptr, &status);
    buffer[length < int32_t(size) ? length : int32_t(size - 1)] = 0;
}

int loadMessageLibrary(ZuModule module, bool setupFlag, ZuModule* handle, std::uint32_t* count) {
    char directory[ZuModulePathMax], name[ZuModulePathMax];
    if (getModuleDirectory(module, directory, name)) {
        return 1;
    }
    if (*count != 0) {
        ++*count;
        return 0;
    }
    *handle = nullptr;
    // The last dot, never the first character; a setup library also drops the letter before it.
    char* dot = nullptr;
    for (std::size_t i = std::strlen(name); i-- > 1;) {
        if (name[i] == '.') {
            dot = name + i;
            break;
        }
    }
    if (!dot) {
        return 1;
    }
    char* cut = setupFlag && dot > name + 1 ? dot - 1 : dot;
    if (std::size_t(cut - name) + sizeof "R.so" > sizeof name) {
        return 1;
    }
    std::strcpy(cut, "R.so");
    char full[2 * ZuModulePathMax];
    std::snprintf(full, sizeof full, "%s/%s", directory, name);
    ZuModule loaded = dlopen(full, RTLD_NOW | RTLD_LOCAL);
    if (!loaded) {
        loaded = dlopen(name, RTLD_NOW | RTLD_LOCAL);
    }
    *handle = loaded;
    if (!loaded) {
        return 1;
    }
    ++*count;
    return 0;
}

int releaseLibrary(ZuModule* handle, std::uint32_t* count) {
    if (!*handle) {
        return 0;
    }
    if (*count > 0 && --*count == 0) {
        dlclose(*handle);
        *handle = nullptr;
    }
    return 0;
}

void setMessageLibraryModule(ZuModule module) {
    ZuLock lock(zuEnvironmentLock());
    if (!processHandleSet && !processHandle) {
        processHandle = module;
    }
}

namespace zutest {
void zuForgetMessageLibraryModule(ZuModule module) {
    ZuLock lock(zuEnvironmentLock());
    if (module && processHandle == module && processCount == 0) {
        processHandle = nullptr;
    }
}
} // namespace zutest

namespace {

// The resource library that was looked for and not found, for the texts that stand in for
// its own.
char missingLibrary[ZuModulePathMax];

// Without the resource library the standard texts of the SQLSTATEs are still known; every
// other message says which library holds its text, so that the reason is not lost.
int loadWithoutLibrary(std::uint16_t number, char16_t* buffer, std::size_t units) {
    if (!units) {
        return 1;
    }
    const char16_t* standard = number >= ZuSqlStateTextOffset ? zuSqlStateText(number - ZuSqlStateTextOffset) : nullptr;
    if (standard) {
        std::size_t n = strLenW(standard);
        n = n < units - 1 ? n : units - 1;
        copyBytes(buffer, standard, n * sizeof(char16_t));
        buffer[n] = 0;
        return 0;
    }
    char text[ZuModulePathMax + 160];
    int n = std::snprintf(text, sizeof text,
                          "(message %u: its text is in %s, which was found neither beside the driver nor on the "
                          "library path)",
                          unsigned(number), missingLibrary);
    std::size_t i = 0;
    for (; n > 0 && i < std::size_t(n) && i + 1 < units; ++i) {
        buffer[i] = static_cast<unsigned char>(text[i]);
    }
    buffer[i] = 0;
    return 0;
}

void rememberMissingLibrary() {
    char directory[ZuModulePathMax], name[ZuModulePathMax];
    if (getModuleDirectory(zuOwnModule(), directory, name)) {
        std::snprintf(missingLibrary, sizeof missingLibrary, "the message library");
        return;
    }
    char* dot = std::strrchr(name, '.');
    if (dot && dot > name && std::size_t(dot - name) + sizeof "R.so" <= sizeof name) {
        std::strcpy(dot, "R.so");
    }
    std::snprintf(missingLibrary, sizeof missingLibrary, "%s", name);
}

} // namespace

int attachMessageLibrary() {
    ZuLock lock(zuEnvironmentLock());
    if (processCount == 0) {
        processHandleSet = true;
    }
    if (loadMessageLibrary(zuOwnModule(), false, &processHandle, &processCount) == 0) {
        setMessageLoader(&loadFromProcessLibrary);
    } else if (processCount == 0 && !currentMessageLoader()) {
        rememberMissingLibrary();
        setMessageLoader(&loadWithoutLibrary);
    }
    return 1;
}

bool messageLibraryMissing() { return currentMessageLoader() == &loadWithoutLibrary; }

void detachMessageLibrary() {
    ZuLock lock(zuEnvironmentLock());
    releaseLibrary(&processHandle, &processCount);
}

ZuModule messageLibrary() {
    ZuLock lock(zuEnvironmentLock());
    return processHandle;
}

void loadStringW(ZuModule module, std::uint32_t number, char16_t* buffer, std::size_t size) {
    if (!buffer || !size) {
        return;
    }
    buffer[0] = 0;
    const char16_t* text = findString(module, number);
    if (!text) {
        return;
    }
    std::size_t n = strLenW(text);
    if (n > size - 1) {
        n = size - 1;
    }
    copyBytes(buffer, text, n * sizeof(char16_t));
    buffer[n] = 0;
}

void loadStringA(ZuModule module, std::uint32_t number, char* buffer, std::size_t size) {
    if (!buffer || !size) {
        return;
    }
    buffer[0] = 0;
    const char16_t* text = findString(module, number);
    if (text && !toUtf8(text, buffer, size, -1)) {
        buffer[0] = 0;
    }
}

const ZuDialogTemplate* loadDialogTemplate(ZuModule module, std::uint16_t id) {
    const ZuResourceDirectory* d = directoryOf(module);
    for (std::uint32_t i = 0; d && i < d->dialogCount; ++i) {
        if (d->dialogs[i].id == id) {
            return &d->dialogs[i];
        }
    }
    return nullptr;
}

int runDialog(ZuHwnd owner, std::uint16_t templateNumber, ZuDialogProc procedure, ZuLParam parameter) {
    ZuHwnd active = zuGetActiveWindow();
    if (!owner || (active && zuIsChild(owner, active))) {
        owner = active;
    }
    const ZuDialogTemplate* dialogTemplate = loadDialogTemplate(messageLibrary(), templateNumber);
    ZuLResult result = zuDialogBoxParam(dialogTemplate, owner, procedure, parameter);
    if (active && zuIsWindow(active) && zuGetActiveWindow() != active) {
        zuSetActiveWindow(active);
        zuSetFocus(active);
    }
    if ((result & 0xFFFF) == 0xFFFF) {
        postMessageError(9999);
        return 1;
    }
    return 0;
}

void centerWindow(ZuHwnd window) {
    ZuRect own;
    if (!zuGetWindowRect(window, &own)) {
        return;
    }
    int width = own.right - own.left, height = own.bottom - own.top;
    ZuHwnd reference = zuGetParent(window);
    ZuHwnd top = window;
    while (zuGetParent(top)) {
        top = zuGetParent(top);
    }
    ZuRect area;
    if (!reference || zuIsIconic(top) || !zuGetWindowRect(reference, &area)) {
        zuGetWindowRect(ZuDesktopWindow, &area);
    }
    int x = (area.right - area.left - width) / 2 + area.left;
    int y = (area.bottom - area.top - height) / 2 + area.top;
    x = x < 0 ? 0 : x;
    y = y < 0 ? 0 : y;
    int screenWidth = zuGetSystemMetrics(ZU_SM_CXSCREEN), screenHeight = zuGetSystemMetrics(ZU_SM_CYSCREEN);
    if (width > screenWidth) {
        x = 0;
    } else if (x + width > screenWidth) {
        x = screenWidth - width;
    }
    if (height > screenHeight) {
        y = 0;
    } else if (y + height > screenHeight) {
        y = screenHeight - height;
    }
    zuSetWindowPos(window, x, y);
}

void setWindowHandleProp(ZuHwnd window, void* pointer) { zuSetProp(window, "Handle", pointer); }
void* getWindowHandleProp(ZuHwnd window) { return zuGetProp(window, "Handle"); }
void removeWindowHandleProp(ZuHwnd window) { zuRemoveProp(window, "Handle"); }

int detectWindows9x() { return 0; }

char* getEnvVar(const char* name, char* buffer, std::size_t size) {
    if (!buffer || !size) {
        return nullptr;
    }
    buffer[0] = 0;
    const char* value = name ? std::getenv(name) : nullptr;
    if (!value || !*value) {
        return nullptr;
    }
    std::size_t n = std::strlen(value);
    if (n > size - 1) {
        n = size - 1;
    }
    std::memcpy(buffer, value, n);
    buffer[n] = 0;
    return buffer;
}

char16_t* getEnvVarW(const char16_t* name, char16_t* buffer, std::size_t size) {
    if (!buffer || !size) {
        return nullptr;
    }
    buffer[0] = 0;
    char narrowName[1024];
    if (!name || !toUtf8(name, narrowName, sizeof narrowName, -1)) {
        return nullptr;
    }
    const char* value = std::getenv(narrowName);
    if (!value || !*value) {
        return nullptr;
    }
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = 0;
    u_strFromUTF8WithSub(reinterpret_cast<UChar*>(buffer), static_cast<int32_t>(size - 1), &length, value, -1, 0xFFFD,
                         nullptr, &status);
    buffer[length < int32_t(size) ? length : int32_t(size - 1)] = 0;
    return buffer;
}

namespace {
template <typename C> int split(C* path, C* name, C* extension, bool report, bool (*isLead)(C)) {
    extension[0] = 0;
    std::size_t length = 0;
    while (path[length]) {
        ++length;
    }
    std::size_t start = 0;
    bool separator = false;
    for (std::size_t i = length; i-- > 0;) {
        if (path[i] == C('/') || path[i] == C('\\')) {
            start = i + 1;
            separator = true;
            break;
        }
    }
    if (!separator && length >= 2 && path[1] == C(':') && !isLead(path[0])) {
        start = 2;
    }
    C* base = path + start;
    for (C* p = base; *p; ++p) {
        if (*p == C('.')) {
            *p = 0;
            std::size_t n = 0;
            for (C* e = p + 1; *e && n < 3; ++e) {
                extension[n++] = *e;
            }
            extension[n] = 0;
            break;
        }
    }
    std::size_t nameLength = 0;
    while (base[nameLength]) {
        ++nameLength;
    }
    int result = 0;
    if (nameLength > 128) {
        // A name is never cut without the caller being told.
        if (report) {
            if constexpr (sizeof(C) == 1) {
                postMessageError(1524)->addParamA(reinterpret_cast<const char*>(base));
            } else {
                postMessageError(1524)->addParam(reinterpret_cast<const char16_t*>(base));
            }
        }
        nameLength = 128;
        result = 1;
    }
    copyBytes(name, base, nameLength * sizeof(C));
    name[nameLength] = 0;
    *base = 0;
    return result;
}

bool leadByte(char c) { return zuIsDbcsLeadByte(static_cast<unsigned char>(c)); }
bool highSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
} // namespace

int splitPath(char* path, char* name, char* extension, bool report) {
    return split<char>(path, name, extension, report, &leadByte);
}

int splitPathW(char16_t* path, char16_t* name, char16_t* extension, bool report) {
    return split<char16_t>(path, name, extension, report, &highSurrogate);
}

int buildHelpUrl(const char16_t* section, char* url, std::size_t size) {
    if (!section || !url || !size) {
        return 1;
    }
    char narrowSection[255];
    if (!toUtf8(section, narrowSection, sizeof narrowSection, -1)) {
        return 1;
    }
    char root[1024];
    getProfileString(narrowSection, "HelpRootDirectory", "", root, sizeof root, "ODBCINST.INI");
    if (!root[0]) {
        char16_t text[ZuMessageBufferUnits], caption[ZuMessageBufferUnits];
        loadStringW(messageLibrary(), 1526, text, ZuMessageBufferUnits);
        loadStringW(messageLibrary(), 1525, caption, ZuMessageBufferUnits);
        zuMessageBox(0, text, caption, ZU_MB_OK);
        return 1;
    }
    // An absolute Linux path already begins with the third slash of the URL.
    std::snprintf(url, size, "File:///%s", root[0] == '/' ? root + 1 : root);
    return 0;
}

int showHelpTopic(const char* url, const char16_t* context, const char16_t* topic, int rootLimit, int contextLimit,
                  int topicLimit) {
    char root[1040];
    std::size_t n = std::strlen(url);
    if (rootLimit >= 0 && n > std::size_t(rootLimit)) {
        n = std::size_t(rootLimit);
    }
    if (n >= sizeof root) {
        n = sizeof root - 1;
    }
    std::memcpy(root, url, n);
    root[n] = 0;
    for (char* p = root; *p; ++p) {
        if (*p == '\\') {
            *p = '/';
        }
    }
    char contextText[256], topicText[256];
    toUtf8(context, contextText, sizeof contextText, contextLimit);
    toUtf8(topic, topicText, sizeof topicText, topicLimit);
    char target[2048];
    std::snprintf(target, sizeof target, "%s/index.html?context=", root);
    appendEncoded(target, sizeof target, contextText);
    std::strncat(target, "&topic=", sizeof target - std::strlen(target) - 1);
    appendEncoded(target, sizeof target, topicText);

    // The help kit: a redirect page in a private temporary file, shown by the desktop's opener.
    const char* tmp = std::getenv("TMPDIR");
    char page[ZuModulePathMax];
    std::snprintf(page, sizeof page, "%s/zuhelpXXXXXX.html", tmp && *tmp ? tmp : "/tmp");
    int fd = mkstemps(page, 5);
    if (fd < 0) {
        return 1;
    }
    char html[4096];
    int len = std::snprintf(html, sizeof html,
                            "<!DOCTYPE html><html><head><meta http-equiv=\"refresh\" content=\"0; url=%s\"></head>"
                            "<body><a href=\"%s\">Help</a></body></html>\n",
                            target, target);
    bool written = len > 0 && write(fd, html, std::size_t(len)) == len;
    close(fd);
    if (!written) {
        unlink(page);
        return 1;
    }
    if (ZuDialogHost* host = zuDialogHost()) {
        host->showHelpPage(page);
    } else if (onPath("xdg-open")) {
        launch("xdg-open", page);
    }
    return 0;
}

int displayHelp(const char16_t* section, const char16_t* topic, const char16_t* context, int topicLimit,
                int contextLimit) {
    char url[280];
    if (buildHelpUrl(section, url, sizeof url)) {
        return 1;
    }
    return showHelpTopic(url, context, topic, 520, contextLimit, topicLimit);
}
