#pragma once
// The main window with the real screens installed, for tests that reach a
// screen the way the user does, through the window's menus and buttons.
#include "screens/CScreenFactory.h"
#include "tests/app/MainWinFixture.h"

class ScreensOnMainWin : public MainWinTest {
protected:
    void SetUp() override {
        MainWinTest::SetUp();
        InstallScreenFactory();
    }
    void TearDown() override {
        MainWinTest::TearDown();
        SetScreenFactory(nullptr);
    }
};
