// The Windows tests run as the users' Windows does: Japanese (ANSI and OEM code
// page 932, ja-JP) at 150 % (144 DPI). Wine takes its locale from the Unix one
// and falls back to an English Windows without a word when that is missing;
// this test makes such a fall-back fail the run instead.

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#endif

#include "tests/wine_check.h"

namespace {

TEST(WindowsProfile, IsAJapaneseWindowsAt150Percent) {
#ifndef _WIN32
    GTEST_SKIP() << "a Windows test";
#else
    if (!brinmoor::test_support::under_wine()) GTEST_SKIP() << "the profile is that of this PC";
    EXPECT_EQ(GetACP(), 932u);
    EXPECT_EQ(GetOEMCP(), 932u);
    EXPECT_EQ(GetUserDefaultLCID(), 0x0411u);
    EXPECT_EQ(GetSystemDefaultLCID(), 0x0411u);
    EXPECT_EQ(GetUserDefaultUILanguage(), 0x0411);
    HDC screen = GetDC(nullptr);
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(GetDeviceCaps(screen, LOGPIXELSX), 144);
    EXPECT_EQ(GetDeviceCaps(screen, LOGPIXELSY), 144);
    ReleaseDC(nullptr, screen);
#endif
}

}  // namespace
