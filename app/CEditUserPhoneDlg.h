#pragma once
// The editor of a contact's phone numbers ("Телефоны"): three fields, the
// digits keyboard, Save and Cancel. Saving sends the joined numbers to the
// contact's session as a change of the contact; the session updates the
// contact's list when the server has taken it. The editor closes once the
// session says so; a change not taken is told over the editor, which keeps
// the numbers typed.
#include <string>
#include <vector>

#include "app/ContactEdits.h"
#include "foundation/IAction.h"
#include "imcore/CContactRef.h"
#include "ui/CWidget.h"

class CContact;
class CRtfEdit;
class CKeyboardWidget;

class CEditUserPhoneDlg : public CWidget {
public:
    // What one field contributes at most.
    static constexpr size_t kMaxNumberLength = 255;

    enum SaveResult : int {
        // Handed to the session, which answers.
        kSaved = 0,
        // The contact has no session, is no longer in its session's list, or
        // is in no group: nothing was sent.
        kContactGone = -1,
        kNoGroup = -2,
        // The session takes no change now: told, and the editor stays.
        kNotConnected = -3,
    };

    // The contact is not owned; the screen keeps it alive as a chat does.
    explicit CEditUserPhoneDlg(CContact* contact);

    int Create() override;
    // Sends the fields' numbers; a SaveResult.
    virtual int SavePhones();
    // The session's answer to the save.
    static int OnSaveAnswer(IObjectSignalHandler* object, std::uintptr_t source,
                            std::uintptr_t parameter);

    // The list text the fields make: each field's text cut to
    // kMaxNumberLength, without one leading "+"; empty fields are left out
    // with their comma.
    static std::u16string JoinPhones(const std::vector<std::u16string>& fields);

    CContact* GetContact() const { return m_contact; }
    const std::vector<CRtfEdit*>& GetInputs() const { return m_inputs; }
    CKeyboardWidget* GetKeyboard() const { return m_keyboard; }

private:
    void AddTitle();
    void AddFields();
    void AddButtons();
    void AddKeyboard();
    // Back to the screen below, as Cancel goes; deletes the editor.
    void Leave();

    CContactRef m_contact;
    std::vector<CRtfEdit*> m_inputs;  // children of the screen
    CKeyboardWidget* m_keyboard = nullptr;
    CAwaitedAnswers m_answers{this};
};

// The Save button's action: after the tap, since the save may close the
// editor with the button.
class CActionSaveEditUserPhoneDlg : public IAction {
public:
    explicit CActionSaveEditUserPhoneDlg(CEditUserPhoneDlg* screen) : m_screen(screen) {}
    int Execute(CWidget*) override { return m_screen->SavePhones(); }
    int IsDeferred() override { return 1; }

private:
    CEditUserPhoneDlg* m_screen;
};
