/*
 * Opens an option screen by its enum value, so that one test body can run over several of them. A
 * value goes to OpenScreen, which passes the matching screen class to the fixture's Open and
 * returns the new screen as a plain CWidget. Scale and colour scheme come in through the inherited
 * constructor, and Open builds each screen at that scale.
 */
#pragma once
// The eight option screens by name, opened as the program opens them: the
// volume and pop-up screens inside the notifications screen, the others on
// the main window.
#include <string>

#include "screens/COptCntListDlg.h"
#include "screens/COptCntListGroupsDlg.h"
#include "screens/COptGeneralConnectionDlg.h"
#include "screens/COptGeneralDlg.h"
#include "screens/COptInterfaceDlg.h"
#include "screens/COptNotifyDlg.h"
#include "screens/COptNotifyPopupDlg.h"
#include "screens/COptNotifyVolumeDlg.h"
#include "tests/screens/OptionScreenFixture.h"

enum class OptScreen { General, Connection, Interface, CntList, Groups, Notify, Volume, Popup };

class OptionScreenTest : public OptionScreenFixture {
protected:
    using OptionScreenFixture::OptionScreenFixture;

    CWidget* OpenScreen(OptScreen which) {
        switch (which) {
            case OptScreen::General:
                return Open<COptGeneralDlg>();
            case OptScreen::Connection:
                return Open<COptGeneralConnectionDlg>();
            case OptScreen::Interface:
                return Open<COptInterfaceDlg>();
            case OptScreen::CntList:
                return Open<COptCntListDlg>();
            case OptScreen::Groups:
                return Open<COptCntListGroupsDlg>();
            case OptScreen::Notify:
                return Open<COptNotifyDlg>();
            // The inner Open runs first, so the notifications screen is added and shown before the
            // nested one becomes its child. The nested screen is returned; its parent is reached
            // through GetParent().
            case OptScreen::Volume:
                return Open<COptNotifyVolumeDlg>(Open<COptNotifyDlg>());
            case OptScreen::Popup:
                return Open<COptNotifyPopupDlg>(Open<COptNotifyDlg>());
        }
        return nullptr;
    }
};
