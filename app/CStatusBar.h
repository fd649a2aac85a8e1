#pragma once
// The strip at the top of the contacts page: one button per account showing
// its presence (a tap opens the account's status list), the account
// manager's button, and toggles for sound, avatars and online-only. It is
// made anew whenever the account list or the display or sound settings
// change.
#include "ui/CButton.h"
#include "ui/CButtonBar.h"
#include "ui/CWidget.h"

class CEvent;
class IIm;

class CStatusBar : public CWidget {
public:
    // Widths, times the scale. The fixed part is the manager's button and
    // the three toggles with the gap (one scale) before each.
    static constexpr int kButtonWidth = 27;
    static constexpr int kFixedWidth = 112;
    static constexpr int kAccountManagerImage = 93;
    static constexpr uint32_t kButtonColour = 0xA0FFFFFF;
    // The page the bar sits on, whose title its boxes carry.
    static constexpr const char16_t* kPageTitle = u"Контакты";

    // The bar, and the subscriptions to the stores' change events.
    int Create() override;
    // Drops every button (deleting it) and makes them again from the account
    // list and the settings.
    virtual void Rebuild();
    // Redraws the pictures of the session's buttons. A status chosen while
    // connected raises no session event, yet the button must show it.
    void ShowStatusOf(IIm* session);

    // Where the status lists and the account manager open.
    void SetOwner(CWidget* owner) { m_owner = owner; }
    CWidget* GetOwner() const { return m_owner; }
    CButtonBar* GetButtonBar() const { return m_bar; }

private:
    static int OnChanged(IObjectSignalHandler* object, std::uintptr_t, std::uintptr_t);
    void SubscribeTo(CEvent* event);
    CButton* AddPlainButton(int width);
    void AddToggle(int image, int checkedImage, bool checked, IAction* action);

    CWidget* m_owner = nullptr;
    CButtonBar* m_bar = nullptr;
};

// One account's button: the picture of its state, kept current through the
// session's events.
class CStatusButton : public CButton {
public:
    explicit CStatusButton(IIm* session) : m_session(session) {}
    int Create() override;
    virtual void UpdateStatusImage();

    IIm* GetSession() const { return m_session; }
    // The status id the picture shows.
    int GetShownStatus() const { return m_shownStatus; }

private:
    static int OnSessionChanged(IObjectSignalHandler* object, std::uintptr_t, std::uintptr_t);

    IIm* m_session;  // owned by the account list
    int m_shownStatus = 0;
};

// The toggles' actions: the setting follows the toggle that ran them, and
// the save tells the screens.
class CActionSetSoundStatusBar : public IAction {
public:
    int Execute(CWidget* sender) override;
    int IsDeferred() override { return 0; }
};

class CActionSetShowAvatarStatusBar : public IAction {
public:
    int Execute(CWidget* sender) override;
    int IsDeferred() override { return 0; }
};

class CActionSetShowOnlineStatusBar : public IAction {
public:
    int Execute(CWidget* sender) override;
    int IsDeferred() override { return 0; }
};
