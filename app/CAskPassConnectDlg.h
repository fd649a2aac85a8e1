#pragma once
// The password prompt shown before an account connects when its password is
// not saved: the account's login, a masked password field with the
// on-screen keyboard, a box that shows the typed text, and the connect and
// cancel buttons. The typed password goes only into the session. On a
// landscape screen the field scrolls into the part above the keyboard.
#include <memory>

#include "foundation/IAction.h"
#include "imcore/ImRecords.h"
#include "ui/CTextFont.h"
#include "ui/CWidget.h"

class IIm;
class CCheckBoxWidget;
class CKeyboardWidget;
class CRtfEdit;
class CScrollableWidget;

class CAskPassConnectDlg : public CWidget {
public:
    // Sizes, times the scale.
    static constexpr int kButtonSize = 70;
    static constexpr int kCheckedImageId = 49;
    static constexpr int kUncheckedImageId = 48;
    static constexpr int kKeyboardImageId = 26;

    // Connects the session with the typed password, in the status chosen
    // before the prompt (the session's own when none was); an empty password
    // does nothing.
    class CActionConnect : public IAction {
    public:
        CActionConnect(CRtfEdit* edit, IIm* session, StatusList status = {})
            : m_edit(edit), m_session(session), m_status(std::move(status)) {}
        int Execute(CWidget* sender) override;
        int IsDeferred() override { return 0; }

    private:
        CRtfEdit* m_edit;
        IIm* m_session;
        StatusList m_status;
    };

    // Fits the prompt to the keyboard its button just showed or hid.
    class CActionFitToKeyboard : public IAction {
    public:
        explicit CActionFitToKeyboard(CAskPassConnectDlg* prompt) : m_prompt(prompt) {}
        int Execute(CWidget* sender) override;
        int IsDeferred() override { return 0; }

    private:
        CAskPassConnectDlg* m_prompt;
    };

    // The session is not owned. The status is the one to connect in; empty
    // keeps the session's own.
    explicit CAskPassConnectDlg(IIm* session, StatusList status = {});
    ~CAskPassConnectDlg() override;

    int Create() override;
    // After the keyboard was shown or hidden: the part above the buttons
    // scrolls in what the keyboard leaves free, with the password field in
    // sight and, as far as they fit, the words over it.
    void FitToKeyboard();

    CRtfEdit* GetPasswordField() const { return m_edit; }
    IIm* GetSession() const { return m_session; }

private:
    IIm* m_session;
    StatusList m_status;
    std::unique_ptr<CTextFont> m_font;
    CRtfEdit* m_edit = nullptr;
    CCheckBoxWidget* m_showBox = nullptr;
    CScrollableWidget* m_view = nullptr;
    CKeyboardWidget* m_keyboard = nullptr;
    // The view's height without the keyboard.
    int m_viewHeight = 0;
};

// Run for the tapped "Показать пароль" box: a ticked box shows the typed
// text, an unticked one masks it with '*'.
class CActionSetShowPasAskPassConnectDlg : public IAction {
public:
    explicit CActionSetShowPasAskPassConnectDlg(CRtfEdit* edit) : m_edit(edit) {}
    int Execute(CWidget* sender) override;
    int IsDeferred() override { return 0; }

private:
    CRtfEdit* m_edit;
};
