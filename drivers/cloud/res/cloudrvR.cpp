// The message resource library of the cloud driver.
#include "zuresbuild.h"

namespace {
ZuResourceString strings[] = {
#include "basemsg.inc"
#include "cloudmsg.inc"
#include "zumsgtxt.inc"
#include "zusqlstate.inc"
};
// The logon dialog. Labels carry id 0xFFFF: nothing reads them.
const ZuControlTemplate logonControls[] = {
    {0xFFFF, ZuControlKind::Static, 0, u"Data source:", 8, 8, 60, 10},
    {30002, ZuControlKind::Static, 0, u"", 72, 8, 160, 10},
    {0xFFFF, ZuControlKind::Static, 0, u"User name:", 8, 26, 60, 10},
    {301, ZuControlKind::Edit, 0, u"", 72, 24, 160, 12},
    {0xFFFF, ZuControlKind::Static, 0, u"Password:", 8, 44, 60, 10},
    {302, ZuControlKind::Edit, ZuStylePassword, u"", 72, 42, 160, 12},
    {0xFFFF, ZuControlKind::Static, 0, u"Database:", 8, 62, 60, 10},
    {303, ZuControlKind::Edit, 0, u"", 72, 60, 160, 12},
    {0xFFFF, ZuControlKind::Static, 0, u"Login host:", 8, 80, 60, 10},
    {305, ZuControlKind::Edit, 0, u"", 72, 78, 160, 12},
    {1, ZuControlKind::DefPushButton, 0, u"OK", 72, 100, 50, 14},
    {2, ZuControlKind::PushButton, 0, u"Cancel", 127, 100, 50, 14},
    {9, ZuControlKind::PushButton, 0, u"Help", 182, 100, 50, 14},
};
const ZuDialogTemplate dialogs[] = {
    {1, u"Salesforce Logon", 0, 240, 122, sizeof logonControls / sizeof logonControls[0], logonControls}};
} // namespace

ZU_RESOURCE_LIBRARY(strings, dialogs, 1)
