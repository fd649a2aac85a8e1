#pragma once
// The account manager: the accounts one at a time in a page selector, a new
// account of either network, and deleting (after a question) or editing the
// shown one. In its first-run form it opens the account screen of a new
// account at once, under the welcome screen.
#include <vector>

#include "foundation/IAction.h"
#include "ui/CButton.h"
#include "ui/CTabSelectBox.h"
#include "ui/CWidget.h"

class CAccountsDlg;

class CAccountsListDlg : public CWidget {
public:
    static constexpr const char16_t* kTitle = u"МЕНЕДЖЕР УЧЕТНЫХ ЗАПИСЕЙ";
    // Negative ids of a new account: -1 - the protocol index.
    static constexpr int kNewOvtpAccount = -1;
    static constexpr int kNewIcqAccount = -2;

    explicit CAccountsListDlg(bool firstRun = false);
    ~CAccountsListDlg() override;

    int Create() override;
    // The account screen of the id (a negative one for a new account), laid
    // over the manager.
    virtual CAccountsDlg* NewAccount(int id);
    // The question before the shown account is deleted.
    virtual void AskDelete();
    // The account screen of the shown account; nothing without accounts.
    virtual void EditSelected();
    // The selector made anew from the account list.
    virtual void Rebuild();
    // Removes the shown account and rebuilds; nothing without accounts.
    void DeleteSelected();

    CTabSelectBox* GetSelector() const { return m_selector; }
    const std::vector<int>& GetAccountIds() const { return m_accountIds; }
    CButton* GetDeleteButton() const { return m_deleteButton; }
    CButton* GetEditButton() const { return m_editButton; }

private:
    CButton* AddCommandButton(const char16_t* caption, int x, int y, IAction* action);
    void OpenFirstRun();
    int SelectedId() const;

    CTabSelectBox* m_selector = nullptr;
    std::vector<int> m_accountIds;
    CButton* m_deleteButton = nullptr;
    CButton* m_editButton = nullptr;
    bool m_firstRun;
};

class CActionNewAccountListDlg : public IAction {
public:
    CActionNewAccountListDlg(CAccountsListDlg* manager, int id) : m_manager(manager), m_id(id) {}
    int Execute(CWidget*) override;
    int IsDeferred() override { return 1; }

private:
    CAccountsListDlg* m_manager;
    int m_id;
};

class CActionDeleteAccountDlg : public IAction {
public:
    explicit CActionDeleteAccountDlg(CAccountsListDlg* manager) : m_manager(manager) {}
    int Execute(CWidget*) override;
    int IsDeferred() override { return 0; }

private:
    CAccountsListDlg* m_manager;
};

class CActionEditAccountDlg : public IAction {
public:
    explicit CActionEditAccountDlg(CAccountsListDlg* manager) : m_manager(manager) {}
    int Execute(CWidget*) override;
    int IsDeferred() override { return 0; }

private:
    CAccountsListDlg* m_manager;
};

class CActionEndDeleteAccountDlg : public IAction {
public:
    explicit CActionEndDeleteAccountDlg(CAccountsListDlg* manager) : m_manager(manager) {}
    int Execute(CWidget*) override;
    int IsDeferred() override { return 0; }

private:
    CAccountsListDlg* m_manager;
};
