#pragma once
// The contacts of every account in one scrolling list: per account its
// groups in id order, each with a header and its rows. The list keeps its
// own merged copy of each account's model, rebuilds its rows when a session
// delivers a new list or the list's settings change, and follows single
// contacts through their events.
#include <array>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "app/CGroupWidject.h"
#include "app/ContactImageSet.h"
#include "foundation/IObjectSignalHandler.h"
#include "imcore/CCntList.h"
#include "ui/CListWidget.h"
#include "ui/CScrollableWidget.h"
#include "ui/CWidget.h"

struct SettingsRecord;
class CContactWidget;
class IContactActionFactory;
class IObjectWaiter;

class CCntListWidget : public CWidget, public IGroupListHost {
public:
    static constexpr int kTypingImageId = 58;
    static constexpr int kBlogImageId = 59;
    static constexpr int kNewMessageImageId = 60;
    static constexpr int kIcqBlogImageId = 129;
    static constexpr int kOvtpStatusImages = 112;
    static constexpr int kIcqStatusImages = 122;
    // Indexes of the placeholder avatars.
    enum : int { kNoAvatar = 0, kConferenceAvatar = 1, kPhoneAvatar = 2 };

    CCntListWidget();
    ~CCntListWidget() override;

    int Create() override;
    // Rows left behind while the list was hidden are brought in line first.
    void Paint(CMemDC& dc) override;
    void Draw(CMemDC&) override {}
    void ApplyColorScheme(const ColorSchemeRecord*) override {}

    // The session's new list (null: an empty list of no account); 0, or -1
    // when the call only removed an account.
    virtual int SetContactList(CCntList* list);
    virtual int UpdateLayout();
    virtual int Rebuild();
    virtual void ReloadSettings();
    // --- IGroupListHost ---
    void OnGroupToggled() override;

    // --- set by the main window ---
    void SetOpenDialogs(CWidget* page) { m_openDialogs = page; }
    // The main window's three placeholders, by the indexes above.
    void SetDefaultAvatars(CBmp* avatars) { m_defaultAvatars = avatars; }
    // Owned from now on.
    void SetActionFactory(IContactActionFactory* factory);
    void SetShowGroups(bool on) { m_showGroups = on; }
    void SetCollapseGroups(bool on) { m_collapseGroups = on; }

    // Frees the strangers' contacts of the session's list that have left
    // it and that nothing holds any more, between two changes of the list:
    // the copy first lets go of what the list no longer holds.
    void CollectLeft(CCntList* list);

    // Gives a chat's contact its pictures when no list the view was given
    // has yet: a stranger's message may come before the list that holds
    // him, and a hidden contact gets none from the list. Its row and the
    // chat's header show it then as any listed contact.
    void EnsureImageSet(CContact* contact);
    // A session's contact details came from its server and were stored:
    // they may hold other nicknames, so each listed contact's is written
    // again at the next change of its list.
    void NoteDetailsStored() { ++m_detailsStored; }

    // --- for the avatar pass, the chats and tests ---
    // Picture sets alive (contacts' and groups').
    size_t GetImageSetCount() const { return m_imageSets.size(); }
    bool HoldsAccount(int accountId) const { return m_accounts.count(accountId) != 0; }
    // The object the list holds for the uid of that account, or null.
    CContact* FindContact(int accountId, const std::u16string& uid);
    // The uids of the rows on show, top to bottom (rows left behind while
    // the list was hidden brought in line first, as for FindRow).
    std::vector<std::u16string> GetUids();
    CContactWidget* FindRow(const std::u16string& uid);
    CScrollableWidget* GetScrollView() const { return m_scrollView; }
    CListWidget* GetRowList() const { return m_rowList; }
    // Where the rows on show stand, group headers included, in window
    // coordinates and cut to the list's view; empty (bottom < top) when no
    // row is seen.
    WidgetRect GetShownRowsRect() const;
    bool GetShowGroups() const { return m_showGroups; }
    bool GetOnlineOnly() const { return m_onlineOnly; }
    const ScaledPlaceholders& GetScaledPlaceholders() const { return m_placeholders; }

private:
    // The list lays its rows out again on each shown contact's event;
    // the row holds the subscription.
    void WatchRow(CContactWidget* row);
    static int OnRowContactSignal(IObjectSignalHandler*, std::uintptr_t, std::uintptr_t list);
    static bool IsShownMember(CContact* member);
    CContactWidget* NewRow(CContact* member);
    // A group shown and the members it shows rows of, in the group's order.
    struct ShownGroup {
        CGroupWidject* widget;
        std::vector<CContact*> members;
    };
    // The rows brought in line with the copies where the groups shown stay
    // the same: only the rows of members who came or went are made or
    // closed, as a list with a hundred strangers changes with each one who
    // writes, and every group stands as a rebuild would leave it. False,
    // with nothing changed, when a rebuild is needed (other groups, the
    // rows without groups, another avatar box).
    bool RefreshRows();
    // RefreshRows, or a rebuild where it cannot.
    void BringRowsInLine();
    // The group widgets shown, in order, matched to what a rebuild would
    // show; false when they differ.
    bool MatchGroups(const SettingsRecord& settings, std::vector<ShownGroup>& shown);
    void RefreshGroup(CGroupWidject& group, const std::vector<CContact*>& members,
                      const SettingsRecord& settings);

    static int OnSettings(IObjectSignalHandler* object, std::uintptr_t, std::uintptr_t);
    void PrepareContact(CContact* contact);
    ContactImageSet* MakeImageSet(CContact* contact);
    // Writes the nickname into the contact's stored details.
    static void RecordNickname(int accountId, const std::u16string& uid,
                               const std::u16string& nickname);
    // The contacts' own pictures read again at the box of new rows.
    void RefitAvatars(int box);
    void BuildAccount(CCntList& account, bool showEmptyGroups);
    void BuildGroup(CCntList& account, CContactGroup* group, bool showEmptyGroups);
    void CollectRows(CWidget* from, std::vector<CContactWidget*>& rows);
    void ForgetImageSets();
    // Frees the strangers' contacts of the given session's list that have
    // left it and that nothing holds any more, with what the screens made
    // for them. Runs under the list's lock, after the copy let go of them.
    void CollectLeftContacts(CCntList& given, int accountId);
    // The session's keep of a list: its own, or its owner's.
    static CContactKeepPtr KeepOf(CCntList& given);
    // What the list keeps for a contact about to be freed: its picture set
    // (unless handed on to the object that replaced it) and the store's
    // note of its avatar time.
    void ForgetContact(CCntList& given, int accountId, CContact* gone);

    std::map<int, std::unique_ptr<CCntList>> m_accounts;
    bool m_showGroups = true;
    bool m_collapseGroups = false;
    bool m_onlineOnly = false;
    int m_columns = 1;
    CWidget* m_openDialogs = nullptr;
    CBmp* m_defaultAvatars = nullptr;
    std::unique_ptr<IContactActionFactory> m_factory;
    CScrollableWidget* m_scrollView = nullptr;
    std::array<std::vector<CBmp*>, 2> m_statusImages;
    std::array<std::vector<CBmp*>, 2> m_blogIcons;
    CListWidget* m_rowList = nullptr;

    CBmp m_emptyStatusImage;
    // Before the sets, which point to it.
    ScaledPlaceholders m_placeholders;
    // By address, so that a freed contact's set goes at once.
    std::unordered_map<const ContactImageSet*, std::unique_ptr<ContactImageSet>> m_imageSets;
    // Contacts given a set by EnsureImageSet, which no copy of the list may
    // ever hold: their session's keep is held so that the set can be taken
    // off them when the list goes; a stranger's leaves when it is freed.
    std::unordered_map<CContact*, CContactKeepPtr> m_chatContacts;
    // The box the sets' own pictures fit; 0 before the first rebuild.
    int m_avatarBox = 0;
    // Details stored from servers so far, counted from 1 (see
    // ContactImageSet::m_recordedAt).
    uint64_t m_detailsStored = 1;
    IObjectWaiter* m_waiter = nullptr;
    // A change of a list came while nothing showed the rows: they still
    // show the list before it.
    bool m_rowsBehind = false;
};
