#pragma once
// One group of the contact list: a header with the group's name, its online
// and total counts and an expand/collapse mark, and under it the rows of its
// contacts, sorted online first and then by nickname.
#include <cstdint>
#include <memory>
#include <string>

#include "foundation/IAction.h"
#include "ui/CButton.h"
#include "ui/CListWidget.h"
#include "ui/CTextFont.h"

class CCntList;
class CContactGroup;
class CContact;
class IObjectWaiter;

// The list a group sits in: it lays its groups out again when one of them
// opens or closes.
class IGroupListHost {
public:
    virtual ~IGroupListHost() = default;
    virtual void OnGroupToggled() = 0;
};

// The header: the button's text holds the name and " (", then the online
// count and the total follow it.
class CGroupNameButton : public CButton {
public:
    static constexpr uint32_t kOnlineColour = 0xFF80F080;
    void Draw(CMemDC& dc) override;
    // The header band is the group's colour, not a button's.
    void ApplyColorScheme(const ColorSchemeRecord* scheme) override;
    void SetCounts(int online, int total, uint32_t totalColour);
    const CTextBmp& GetOnlineText() const { return m_onlineText; }
    const CTextBmp& GetTotalText() const { return m_totalText; }

private:
    CTextBmp m_onlineText;
    CTextBmp m_totalText;
};

class CGroupWidject : public CWidget {
public:
    static constexpr int kCollapsedImageId = 61;
    static constexpr int kExpandedImageId = 62;

    // The account copy tells which member objects are still the session's.
    CGroupWidject(IGroupListHost* owner, CContactGroup* group, CCntList* account);
    ~CGroupWidject() override;

    int Create() override;
    void Draw(CMemDC& dc) override;
    // Rows go into the row list, offline ones behind the others.
    int AddChild(CWidget* child) override;
    void ApplyColorScheme(const ColorSchemeRecord* scheme) override;

    virtual void SortRows();
    virtual void UpdateCaption();
    virtual void Toggle();
    void ReloadSettings();
    // After its rows came or went in place of a rebuild: the group stands
    // as one made afresh would, its name read again, opened or closed as
    // the settings say, its rows sorted and counted.
    void Renew();

    bool IsExpanded() const { return m_expanded; }
    CContactGroup* GetGroup() const { return m_group; }
    CCntList* GetAccount() const { return m_account; }
    CListWidget* GetRowList() const { return m_rowList; }
    CGroupNameButton* GetHeader() const { return m_header; }
    int GetOnlineCount() const { return m_online; }
    int GetTotalCount() const { return m_total; }

private:
    static int OnSettings(IObjectSignalHandler* object, std::uintptr_t, std::uintptr_t);
    // A member's event: the row is the subscriber, so that the subscription
    // goes with the row; the group comes as the parameter.
    static int OnContactSignal(IObjectSignalHandler*, std::uintptr_t, std::uintptr_t group);
    std::u16string HeaderText() const;
    uint32_t SchemeExtra(int index) const;

    IGroupListHost* m_owner;
    CContactGroup* m_group;
    CCntList* m_account;
    bool m_expanded = true;
    bool m_onlineOnly = false;
    CBmp* m_collapsedImage = nullptr;
    CBmp* m_expandedImage = nullptr;
    CListWidget* m_rowList = nullptr;
    CGroupNameButton* m_header = nullptr;
    IObjectWaiter* m_waiter = nullptr;
    int m_online = 0;
    int m_total = 0;
};

// The header's action: toggles the group after the tap.
class CSwitchAction : public IAction {
public:
    explicit CSwitchAction(CGroupWidject* group) : m_group(group) {}
    int Execute(CWidget*) override;
    int IsDeferred() override { return 1; }

private:
    CGroupWidject* m_group;
};

// Whether the member object is the one the account's list holds for its uid
// and still belongs to the group: a contact the session has replaced, or
// moved to another group, gets no row and is not counted. The caller holds
// the account copy's lock.
bool IsCurrentMember(CCntList* account, CContactGroup* group, CContact* member);
