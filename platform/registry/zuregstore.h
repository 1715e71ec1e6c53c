// The registry store: what the libraries keep under registry keys, held in two INI files
// below one directory, one per root ("current user" and "local machine").
//
// The directory is $ZU_REGISTRY_DIR, else $XDG_CONFIG_HOME/odbcdrivers/registry, else
// $HOME/.config/odbcdrivers/registry. With none of the three set there is no store: every
// call fails, since a shared directory such as /tmp is no place for it. The directory is
// created with mode 0700 and the files with 0600: the store may hold scrambled passwords.
// Each key is a section named by its full path ("SOFTWARE\MELQUIST\BARTER.INI\Section");
// names and paths compare without regard to ASCII case, as registry names do. Values are
// text of any length; CR, LF and backslashes are escaped in the file, so a value can never
// add a line, a key or a section.
//
// Every call reads the file afresh and every change rewrites it through a temporary file
// and a rename, under an advisory lock, so several processes may share the store; a call
// whose lock cannot be taken fails.
// Functions return false (or null) on any failure and never throw.
#pragma once

#include <cstddef>

enum class ZuRegRoot { CurrentUser, LocalMachine };

// Called for each name in enumeration order; return false to stop.
using ZuRegNameSink = bool (*)(const char* name, void* context);

bool zuRegKeyExists(ZuRegRoot root, const char* keyPath);
// A malloc'd copy of the value (the caller frees it), null when the key or value is absent.
char* zuRegGetValue(ZuRegRoot root, const char* keyPath, const char* name);
// Creates the key (and the keys above it) when needed.
bool zuRegSetValue(ZuRegRoot root, const char* keyPath, const char* name, const char* value);
bool zuRegCreateKey(ZuRegRoot root, const char* keyPath);
bool zuRegDeleteValue(ZuRegRoot root, const char* keyPath, const char* name);
// Deletes the key with everything below it.
bool zuRegDeleteTree(ZuRegRoot root, const char* keyPath);
// The names of the key's direct sub-keys / of its values, in the order they were created.
bool zuRegEnumSubKeys(ZuRegRoot root, const char* keyPath, ZuRegNameSink sink, void* context);
bool zuRegEnumValues(ZuRegRoot root, const char* keyPath, ZuRegNameSink sink, void* context);

// The store's directory (for tests and diagnostics); false when there is none.
bool zuRegStoreDirectory(char* buffer, std::size_t size);
