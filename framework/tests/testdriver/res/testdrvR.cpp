// The message resource library of the scripted test driver.
#include "zuresbuild.h"

namespace {
ZuResourceString strings[] = {
#include "basemsg.inc"
#include "testdrvmsg.inc"
#include "zumsgtxt.inc"
#include "zusqlstate.inc"
};
const ZuDialogTemplate* const dialogs = nullptr;
} // namespace

ZU_RESOURCE_LIBRARY(strings, dialogs, 0)
