// The message resource library and the module utilities around it.
//
// No library holds its own message texts or dialog templates: they live in a resource
// library named after the library's file (libcloudrv.so → libcloudrvR.so), looked for in the
// library's own directory first and then by plain name, loaded once per process and counted.
// A setup library whose name is its driver's plus one letter (libdocdrvs.so) finds its
// driver's resource library by dropping that letter.
#pragma once

#include "zudialog.h"
#include "zuresfmt.h"

#include <cstddef>
#include <cstdint>

using ZuModule = void*; // what dlopen returns

constexpr std::size_t ZuModulePathMax = 4096;

// The library this code is linked into (the main program when linked statically into it).
ZuModule zuOwnModule();

// Directory (without a trailing '/') and file name of a module; each output only when given,
// each of ZuModulePathMax bytes. 1 when the name cannot be read, is empty or holds no '/'.
int getModuleDirectory(ZuModule module, char* directory, char* fileName);
// The full path of a module in UTF-16 (cut to size, NUL-terminated).
void getModuleFileNameW(ZuModule module, char16_t* buffer, std::size_t size);

int loadMessageLibrary(ZuModule module, bool setupFlag, ZuModule* handle, std::uint32_t* count);
int releaseLibrary(ZuModule* handle, std::uint32_t* count);
// The process-wide resource library of this library: a reference is taken (always 1 is
// returned, as callers do not look) and the message texts of postings come from it.
int attachMessageLibrary();
void detachMessageLibrary();
ZuModule messageLibrary();
// Whether the resource library was looked for and not found: its texts then stand in for
// themselves as best they can (the SQLSTATEs' standard texts, and the name of the missing
// library for every other message).
bool messageLibraryMissing();
// Before the first load the process-wide handle holds the library's own module.
void setMessageLibraryModule(ZuModule module);
namespace zutest {
// Test hook: takes back what setMessageLibraryModule(module) put in place, while no attach
// holds the resource library, so that the process is as it was before.
void zuForgetMessageLibraryModule(ZuModule module);
} // namespace zutest

// The text of a string resource (empty when missing), cut to size units with a NUL.
void loadStringW(ZuModule module, std::uint32_t number, char16_t* buffer, std::size_t size);
// The 8-bit (UTF-8) form of a string resource.
void loadStringA(ZuModule module, std::uint32_t number, char* buffer, std::size_t size);
const ZuDialogTemplate* loadDialogTemplate(ZuModule module, std::uint16_t id);

// A modal dialog of the resource library; 0, or 1 after posting 9999 when it cannot be shown.
int runDialog(ZuHwnd owner, std::uint16_t templateNumber, ZuDialogProc procedure, ZuLParam parameter);
void centerWindow(ZuHwnd window);
void setWindowHandleProp(ZuHwnd window, void* pointer);
void* getWindowHandleProp(ZuHwnd window);
void removeWindowHandleProp(ZuHwnd window);

// Always 0 here: the 8-bit forms of the Windows 9x family do not exist on this platform.
int detectWindows9x();

// The buffer, or null when the variable is unset or empty.
char* getEnvVar(const char* name, char* buffer, std::size_t size);
char16_t* getEnvVarW(const char16_t* name, char16_t* buffer, std::size_t size);

// Splits a path in place into directory (left in path, with its trailing separator or drive),
// name (at most 128 bytes, name buffer of 129) and extension (at most 3, buffer of 4). A
// longer name is never cut silently: the result is 1, and message 1524 is posted when report
// is set. Both '/' and '\' separate.
int splitPath(char* path, char* name, char* extension, bool report);
int splitPathW(char16_t* path, char16_t* name, char16_t* extension, bool report);

// The help of a driver's dialogs: the root comes from "HelpRootDirectory" of the driver's
// section of ODBCINST.INI.
int buildHelpUrl(const char16_t* section, char* url, std::size_t size);
int showHelpTopic(const char* url, const char16_t* context, const char16_t* topic, int rootLimit, int contextLimit,
                  int topicLimit);
int displayHelp(const char16_t* section, const char16_t* topic, const char16_t* context, int topicLimit,
                int contextLimit);
