#pragma once
// Adding a contact to one account: the screen where the user picks one of
// the account's own groups, types the address and the authorisation request,
// and the progress box that looks the address up in the directory, adds the
// contact under the nickname found and reports the outcome in a question box.
#include <cstdint>
#include <string>
#include <vector>

#include "app/ContactEdits.h"
#include "foundation/IAction.h"
#include "ui/CWidget.h"

class CAddingCntDlg;
class CKeyboardWidget;
class CRtfEdit;
class CTabSelectBox;
class IIm;
struct ContactInfoRecord;

class CAddContactDlg : public CWidget {
public:
    // Handed over when the account has no group of its own to pick: the
    // server's first group, which every list the session accepts has (an
    // ICQ session takes its own first group, made first when it has none).
    static constexpr int kNoGroupPickedId = 0;
    static constexpr int kKeyboardImageId = 26;

    // The session is looked up by account id whenever it is needed, so a
    // screen left open never holds a session pointer.
    explicit CAddContactDlg(int accountId);
    ~CAddContactDlg() override;

    int Create() override;
    void ApplyColorScheme(const ColorSchemeRecord* scheme) override;
    // "Добавить": with an address, hands the request to a progress box on
    // the parent and waits behind it, out of sight; without one, asks for it
    // and stays.
    virtual void StartAdding();

    int GetAccountId() const { return m_accountId; }
    CRtfEdit* GetAddressEdit() const { return m_addressEdit; }
    CRtfEdit* GetRequestEdit() const { return m_requestEdit; }
    CKeyboardWidget* GetKeyboard() const { return m_keyboard; }
    CTabSelectBox* GetGroupSelector() const { return m_groupSelector; }
    // The group id of each selector page, in page order.
    const std::vector<int32_t>& GetPageGroupIds() const { return m_pageGroupIds; }

private:
    IIm* Session() const;
    void AddGroupPages(IIm* session);
    void AddGroupPage(const std::u16string& name, int32_t groupId);
    int PickedGroupId() const;

    CRtfEdit* m_addressEdit = nullptr;
    CRtfEdit* m_requestEdit = nullptr;
    CKeyboardWidget* m_keyboard = nullptr;
    CTabSelectBox* m_groupSelector = nullptr;
    int m_accountId;
    std::vector<int32_t> m_pageGroupIds;

    friend class CAddingCntDlg;
    // The box working on what was typed here; each forgets the other as it
    // goes.
    CAddingCntDlg* m_box = nullptr;
};

// The progress box: stays until the directory has answered and the session
// has said what became of the add, or "Отмена" closes it; it has no timer,
// so a session that never answers leaves it open. A session that drops the
// search or the add (its connection gone) answers all the same. The add
// screen waits behind it: an add that could not go, or got no answer,
// brings the screen back with what was typed; an add without an answer is
// followed, out of sight, until the next sign-on tells whether it was done.
class CAddingCntDlg : public CWidget {
public:
    static constexpr int kButtonSize = 70;
    static constexpr int kCancelImageId = 8;

    // The session is not owned.
    explicit CAddingCntDlg(IIm* session);
    // The answers still owed to the box are withdrawn with it (m_answers).
    ~CAddingCntDlg() override;

    // Builds the box and starts the directory search.
    int Create() override;
    // The directory's answer (null or empty when it knows nobody): shows
    // that on the parent and closes the box, or adds the one found.
    virtual void OnSearchResult(const std::vector<ContactInfoRecord>* found);
    // The answer target's function: object is the box, parameter the heap
    // list of records (or 0), which this takes over.
    static int OnSearchAnswer(IObjectSignalHandler* object, std::uintptr_t source,
                              std::uintptr_t parameter);
    // The session's answer to the add: the result on the parent, and the
    // box closes.
    static int OnAddAnswer(IObjectSignalHandler* object, std::uintptr_t source,
                           std::uintptr_t parameter);
    // "Отмена": the add is given up, and the screen behind with it.
    void Cancel();

    // Filled by the add-contact screen before the box is added.
    std::u16string m_address;
    std::u16string m_requestText;
    int32_t m_group = 0;

private:
    friend class CAddContactDlg;
    void ShowResult(const std::u16string& question);
    // Shows the result and closes the box, which deletes it, and the screen.
    void Finish(const std::u16string& question);
    void OnAnswer(EditAnswer answer);
    // The screen comes back with what was typed, the notice over it.
    void ReturnToScreen(const std::u16string& question);
    void CloseScreen();

    IIm* m_session;
    CAddContactDlg* m_screen = nullptr;
    // Withdrawn as the box goes, so that an answer arriving after "Отмена"
    // is dropped instead of reaching a deleted box.
    CAwaitedAnswers m_answers{this};
};

// "Отмена" of the progress box.
class CActionCancelAdding : public IAction {
public:
    explicit CActionCancelAdding(CAddingCntDlg* box) : m_box(box) {}
    int Execute(CWidget*) override;
    int IsDeferred() override { return 1; }

private:
    CAddingCntDlg* m_box;
};

// "Добавить" of the add-contact screen.
class CActionAddCnt : public IAction {
public:
    explicit CActionAddCnt(CAddContactDlg* screen) : m_screen(screen) {}
    int Execute(CWidget* sender) override;
    int IsDeferred() override { return 1; }

private:
    CAddContactDlg* m_screen;
};

// Run after the keyboard button's own show/hide: the request box gives the
// keyboard's room back when it hides and takes it again when it shows.
class CActionAddContactDlgResizeControl : public IAction {
public:
    explicit CActionAddContactDlgResizeControl(CAddContactDlg* screen) : m_screen(screen) {}
    int Execute(CWidget* sender) override;
    int IsDeferred() override { return 0; }

private:
    CAddContactDlg* m_screen;
};
