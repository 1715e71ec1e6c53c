// A resource library for the loader tests; ZU_TEST_TAG tells the copies apart.
#include "zuresbuild.h"

namespace {
ZuResourceString strings[] = {
    {300, u"Third"}, {100, u"Tag " ZU_TEST_TAG}, {200, u"Hello %s1, you are %d2"},
    {1525, u"Help"}, {1526, u"No help root"},
};
const ZuControlTemplate controls[] = {
    {1, ZuControlKind::DefPushButton, 0, u"OK", 10, 10, 40, 14},
    {2, ZuControlKind::PushButton, 0, u"Cancel", 60, 10, 40, 14},
    {300, ZuControlKind::Edit, 0, u"", 10, 30, 100, 12},
};
const ZuDialogTemplate dialogs[] = {{10, u"Test", 0, 200, 100, 3, controls}};
} // namespace

ZU_RESOURCE_LIBRARY(strings, dialogs, 1)
