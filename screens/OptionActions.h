#pragma once
// The actions of the option screens: the save actions of the Save buttons,
// the actions of the link buttons that open a sub-screen, and the connection
// screen's fit to its keyboard. Each holds its screen, not owned, and is
// owned by the button that runs it.
#include "foundation/IAction.h"
#include "screens/COptCntListDlg.h"
#include "screens/COptCntListGroupsDlg.h"
#include "screens/COptGeneralConnectionDlg.h"
#include "screens/COptGeneralDlg.h"
#include "screens/COptInterfaceDlg.h"
#include "screens/COptNotifyDlg.h"
#include "screens/COptNotifyPopupDlg.h"
#include "screens/COptNotifyVolumeDlg.h"

// Writes the held screen's values at once, inside the tap.
template <class Screen>
class CActionSaveChange : public IAction {
public:
    explicit CActionSaveChange(Screen* screen) : m_screen(screen) {}
    int Execute(CWidget*) override { return m_screen->SaveChange(); }
    int IsDeferred() override { return 0; }

private:
    Screen* m_screen;
};

// The general and the interface screens share one save action.
template <class Screen>
using CActionSaveChangeGeneralSetDlg = CActionSaveChange<Screen>;
using CActionSaveChangeProxySetDlg = CActionSaveChange<COptGeneralConnectionDlg>;
using CActionSaveChangeCntListSetDlg = CActionSaveChange<COptCntListDlg>;
using CActionSaveChangeCntListGroupsDlg = CActionSaveChange<COptCntListGroupsDlg>;
using CActionSaveChangeNotifySetDlg = CActionSaveChange<COptNotifyDlg>;
using CActionSaveChangeNotifyVolumeDlg = CActionSaveChange<COptNotifyVolumeDlg>;
using CActionSaveChangePopupDlg = CActionSaveChange<COptNotifyPopupDlg>;

// Fits the connection screen to the keyboard its toggle just showed or hid.
class CActionFitConnectionToKeyboard : public IAction {
public:
    explicit CActionFitConnectionToKeyboard(COptGeneralConnectionDlg* screen) : m_screen(screen) {}
    int Execute(CWidget*) override {
        m_screen->FitToKeyboard();
        return 0;
    }
    int IsDeferred() override { return 0; }

private:
    COptGeneralConnectionDlg* m_screen;
};

// Makes a new sub-screen at every tap and lays it over its screen: in the
// screen's own container (the parent), or inside the screen itself.
template <class SubScreen, bool InsideScreen>
class CActionOpenOptionSubScreen : public IAction {
public:
    CActionOpenOptionSubScreen(CWidget* screen, int scale) : m_screen(screen), m_scale(scale) {}
    int Execute(CWidget*) override {
        CWidget* host = InsideScreen ? m_screen : m_screen->GetParent();
        if (host != nullptr) {
            host->AddChild(new SubScreen(m_scale));
        }
        return 0;
    }
    int IsDeferred() override { return 0; }

private:
    CWidget* m_screen;
    int m_scale;
};

using CActionConnectionGeneralSetDlg = CActionOpenOptionSubScreen<COptGeneralConnectionDlg, false>;
using CActionGroupsCntListSetDlg = CActionOpenOptionSubScreen<COptCntListGroupsDlg, false>;
using CActionVolumeNotifySetDlg = CActionOpenOptionSubScreen<COptNotifyVolumeDlg, true>;
using CActionPopupNotifySetDlg = CActionOpenOptionSubScreen<COptNotifyPopupDlg, true>;

// The options menu's entries: on the next loop turn, a new screen replaces
// the menu (deleted) in the container with the slide in direction 0. Save
// and Cancel later return to the container.
template <class Screen>
class CActionShowOptions : public IAction {
public:
    CActionShowOptions(CWidget* menu, CWidget* container) : m_menu(menu), m_container(container) {}
    int Execute(CWidget*) override {
        return m_menu->ReplaceWith(new Screen, m_container, true, false);
    }
    int IsDeferred() override { return 1; }

private:
    CWidget* m_menu;
    CWidget* m_container;
};

using CActionShowGeneralOptions = CActionShowOptions<COptGeneralDlg>;
using CActionShowInterfaceOption = CActionShowOptions<COptInterfaceDlg>;
using CActionShowCntListOptions = CActionShowOptions<COptCntListDlg>;
using CActionShowNotifyOptions = CActionShowOptions<COptNotifyDlg>;
