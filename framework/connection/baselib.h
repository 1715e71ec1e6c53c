// Start-up and unload of a driver library. The library's constructor and destructor
// functions call these; a library cannot refuse to load on this platform, so an attach that
// fails leaves the library unusable instead: every environment allocation then fails.
#pragma once

// Attach: the first per-thread record, ICU, and one "--- <date>" line in the file that
// ZU_ASSERTS_FILE names. 0, or 1 when the per-thread record cannot be made.
int baseAttachLibrary();
// Unload by the application: the bound libraries, the installer binding and the per-thread
// records are released and ICU is cleaned up. Nothing is done while the process exits, when
// other threads may still be inside the library.
void baseDetachLibrary();
// Registered at attach: tells an unload from the end of the process.
void baseMarkProcessExit();
bool baseLibraryReady();
