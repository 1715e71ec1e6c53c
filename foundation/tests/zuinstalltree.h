// The installer tree of the foundation's test program: ODBCSYSINI names it and ODBCINI its
// user.ini for every case, from before the first one (zuinstalltree.cpp).
#pragma once

#include <string>

// Empty when the tree could not be made.
const std::string& zuTestInstallerTree();
