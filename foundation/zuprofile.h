// Profiles: every configuration value is read as (profile, section, key, default).
//
// "ODBC.INI" and "ODBCINST.INI" are read and written through the ODBC installer library
// (unixODBC's odbc.ini and odbcinst.ini), bound by name. Every other listed profile name
// lives under a fixed registry key of the registry store. Any other name is a plain profile
// file, taken as a path.
#pragma once

#include <cstddef>
#include <cstdint>

enum class ZuProfileKind : int { Registry = 0, File = 1, Installer = 2 };

// Where a profile name lives: the registry root (0 current user, 1 local machine) and key
// path, which for the installer's profiles is their registry fallback. A directory in front
// of the name is ignored. With allowRegistryNames, a name "HKEY_LOCAL_MACHINE\path" or
// "HKEY_CURRENT_USER\path" maps to that key.
ZuProfileKind resolveProfileLocation(int* root, char* keyPath, std::size_t keyPathSize, const char* profileName,
                                     bool allowRegistryNames);
ZuProfileKind resolveProfileLocationW(int* root, char* keyPath, std::size_t keyPathSize, const char16_t* profileName,
                                      bool allowRegistryNames);

// Reads a value (or, with a null or empty section, the section names; with a null or empty
// key, the key names, each NUL-terminated with one more NUL at the end). Returns the number
// of bytes (units) placed without the final terminator.
int getProfileString(const char* section, const char* key, const char* defaultValue, char* buffer, int size,
                     const char* profileName, bool allowRegistryNames = false);
int getProfileStringW(const char16_t* section, const char16_t* key, const char16_t* defaultValue, char16_t* buffer,
                      int size, const char16_t* profileName, bool allowRegistryNames = false);

// Writes a value; a null or empty value deletes the key, a null or empty key the section.
// Texts holding CR or LF (or a section holding ']', a key holding '=' or starting with '[')
// are refused: they would add lines to the profile. 0 written, 1 refused or failed.
int writeProfileString(const char* section, const char* key, const char* value, const char* profileName,
                       bool allowRegistryNames = false);
int writeProfileStringW(const char16_t* section, const char16_t* key, const char16_t* value,
                        const char16_t* profileName, bool allowRegistryNames = false);

// Registry trees of the registry store (root 0 current user, 1 local machine).
void deleteRegistryTree(int root, const char* keyPath, const char* subKey);

// The installer library: one binding per process, shared by every reader and writer of the
// installer's profiles here; bound on first use, released at unload, and a later read binds
// it again.
void bindOdbcInstaller();
void unbindOdbcInstaller();
// The installer's library name, null for the usual one; releases the current binding. A
// test may bind a stand-in, or a name that is not there to run without an installer.
void setOdbcInstallerLibraryName(const char* name);

// Integers of ODBC.INI / ODBCINST.INI: the default when absent; leading blanks, an optional
// '-', then digits up to the first other character (none gives 0).
int getOdbcIniInteger(const char* section, const char* key, int defaultValue);
int getOdbcInstIniInteger(const char* section, const char* key, int defaultValue);
// A text of ODBCINST.INI read through the installer alone (never a per-user fallback), for
// settings that every process must see alike; the default when the installer is not there.
// Returns the length placed.
int getOdbcInstIniText(const char* section, const char* key, const char* defaultValue, char* buffer, int size);

constexpr int ZuProfileAbsent = -666666;

// The application code page of a connection (an IANA MIBenum, see zucharcv.h):
// "IANAAppCodePage"/"IACP" in the connection string gives the value at once,
// "AppCodePage"/"ACP" goes through the AppCodePage table and may be overridden by a later
// attribute; otherwise the data source's and then the general profile settings decide.
// parseAppCodePageAttribute gives 0x80000000 when the string settles nothing; a "DSN"
// attribute found while *dataSourceName is null becomes a new UTF-16 copy there (zuFree).
std::uint32_t parseAppCodePageAttribute(const char16_t* connectionString, std::size_t length,
                                        char16_t** dataSourceName);
std::uint32_t resolveAppCodePage(const char16_t* connectionString, std::size_t length, char16_t** dataSourceName);
std::uint32_t appCodePageFromIni(const char* dataSourceName);
