// The message resource library of the scripted test driver.
#include "zuresbuild.h"

namespace {
ZuResourceString strings[] = {
#include "basemsg.inc"
#include "testdrvmsg.inc"
#include "zumsgtxt.inc"
#include "zusqlstate.inc"
};
// The logon dialog of the driver's prompt.
const ZuControlTemplate logonControls[] = {
    {1001, ZuControlKind::Edit, 0, u"", 60, 10, 120, 12},
    {1002, ZuControlKind::Edit, ZuStylePassword, u"", 60, 30, 120, 12},
    {1, ZuControlKind::DefPushButton, 0, u"OK", 60, 50, 50, 14},
    {2, ZuControlKind::PushButton, 0, u"Cancel", 120, 50, 50, 14},
};
const ZuDialogTemplate dialogs[] = {{100, u"Test Logon", 0, 200, 80, 4, logonControls}};
} // namespace

ZU_RESOURCE_LIBRARY(strings, dialogs, 1)
