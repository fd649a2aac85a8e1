/*
 * Turns the contact lists delivered by sessions into rows on screen. SetContactList prepares the
 * contacts, merges the given list into a copy kept per account, and then either patches the
 * standing rows through RefreshRows or makes them anew through Rebuild. The picture sets are owned
 * by m_imageSets, while contacts and groups carry just a raw screenData pointer to them, so a set
 * must not be freed while such a pointer still leads to it. Where locks nest, the list's comes
 * first, then the group's, then the contact's. Row changes made while the list is hidden wait
 * behind m_rowsBehind until Paint, GetUids or FindRow needs the rows.
 */
#include "app/CCntListWidget.h"

#include <algorithm>
#include <deque>
#include <unordered_set>

#include "app/CContactWidget.h"
#include "app/MainWinActions.h"
#include "foundation/AvatarPaths.h"
#include "foundation/IObjectWaiter.h"
#include "imcore/CContact.h"
#include "imcore/CImProtocol.h"
#include "imcore/IIm.h"
#include "imcore/ProtocolFactory.h"
#include "imcore/storage/CHistoryStorage.h"
#include "imcore/storage/CSettingStorage.h"
#include "ui/CResourceStrorage.h"
#include "ui/ScreenInfo.h"
#include "ui/WidgetCover.h"

namespace {

// Consecutive image ids read per protocol. The constructor puts one blank image after them, so a
// finished table has 11 entries and index 10 is the blank one.
constexpr int kStatusImageCount = 10;

// Null when the storage has no event array; Create then goes without the settings subscription.
CEvent* ContactListLookEvent() {
    ISettingStorage* settings = CSettingStorage::GetInstance();
    return settings->changeEvents != nullptr
               ? settings->changeEvents[ISettingStorage::kContactListLookChanged]
               : nullptr;
}

// Picks the column of m_statusImages and m_blogIcons. A contact without a session gets 0, the same
// as any session that is not ICQ.
int ProtocolIndex(IIm* session) {
    return session != nullptr && session->GetProtocolType() == kProtocolIcq ? 1 : 0;
}

// For callers that do not hold the contact's lock. The lock covers just the read of the pointer,
// not what the caller does with it afterwards.
IIm* OwnerOf(CContact* contact) {
    ZENTO_CAutoCriticalSection guard(&contact->lock);
    return contact->owner;
}

}  // namespace

// --- the rows' subscriptions -----------------------------------------------------

void CCntListWidget::WatchRow(CContactWidget* row) {
    // A row without a contact has no event to follow, and m_waiter stays null until Create has
    // fetched it.
    CContact* contact = row->GetContact();
    if (contact == nullptr || m_waiter == nullptr) {
        return;
    }
    ZENTO_CAutoCriticalSection guard(&contact->lock);
    // Held by the row: it goes with the row, whether a rebuild closes every
    // row or a change of the list only this one.
    if (contact->event != nullptr) {
        // The row is registered as the handler, so the list has to travel as the integer argument;
        // OnRowContactSignal turns it back into a pointer.
        m_waiter->Subscribe(IObjectWaiter::SourceOf(contact->event), row, &OnRowContactSignal,
                            reinterpret_cast<std::uintptr_t>(this));
    }
}

// Only the layout is redone here. The row's texts and icon are refreshed by the subscription the
// row makes for itself in CContactWidget::Create.
int CCntListWidget::OnRowContactSignal(IObjectSignalHandler*, std::uintptr_t, std::uintptr_t list) {
    reinterpret_cast<CCntListWidget*>(list)->UpdateLayout();
    return 0;
}

// --- CCntListWidget ----------------------------------------------------------------

CCntListWidget::CCntListWidget() {
    CResourceStrorage* skin = CResourceStrorage::GetInstance(nullptr);
    const int firstImage[2] = {kOvtpStatusImages, kIcqStatusImages};
    const int blogImage[2] = {kBlogImageId, kIcqBlogImageId};
    for (int protocol = 0; protocol < 2; ++protocol) {
        for (int i = 0; i < kStatusImageCount; ++i) {
            // The status number is the offset from the protocol's first image: status 3 of
            // protocol 0 reads 112 + 3 = 115, that of protocol 1 reads 122 + 3 = 125.
            m_statusImages[protocol].push_back(skin->GetImage(firstImage[protocol] + i));
        }
        // This entry points to a member of the list itself, so a table that holds it must not be
        // used after the list is gone.
        m_statusImages[protocol].push_back(&m_emptyStatusImage);
        m_blogIcons[protocol].push_back(skin->GetImage(blogImage[protocol]));
    }
}

CCntListWidget::~CCntListWidget() {
    // Null if Create never ran. The subscriptions end before the fields are torn down, so that no
    // settings signal finds a half-destroyed list.
    if (m_waiter != nullptr) {
        m_waiter->UnsubscribeAll(this);
    }
    ForgetImageSets();
}

void CCntListWidget::ForgetImageSets() {
    // Contacts outlive this list in their sessions' keeps: they must not keep
    // pointing to sets that go with it.
    auto forget = [this](CContact* object) {
        ZENTO_CAutoCriticalSection objectGuard(&object->lock);
        // A pointer is cleared only if this list owns the set behind it; any other screenData is
        // left as it was.
        if (m_imageSets.count(static_cast<const ContactImageSet*>(object->screenData)) != 0) {
            object->screenData = nullptr;
        }
    };
    for (auto& [contact, keep] : m_chatContacts) {
        forget(contact);
    }
    for (auto& [id, account] : m_accounts) {
        ZENTO_CAutoCriticalSection guard(&account->lock);
        for (auto& [uid, contact] : account->contacts) {
            forget(contact);
        }
        for (auto& [groupId, group] : account->groups) {
            forget(group);
        }
    }
}

void CCntListWidget::SetActionFactory(IContactActionFactory* factory) {
    // Deletes the factory held before. Rows that already stand keep the actions they were made
    // with, as just NewRow asks the factory.
    m_factory.reset(factory);
}

// Sets up the scroll view, the row list inside it and the waiter, in that order. Until m_rowList
// is set, Rebuild and UpdateLayout return at once, and until m_waiter is set WatchRow subscribes
// to nothing.
int CCntListWidget::Create() {
    ApplyColorScheme(GetColorScheme());
    m_scrollView = new CScrollableWidget(GetWidth(), GetHeight());
    m_scrollView->SetContentWidth(GetWidth());
    CWidget::AddChild(m_scrollView);
    m_rowList = new CListWidget;
    // The rows are narrower than the view by 12 units times the scale, so by 24 pixels at scale 2.
    m_rowList->SetWidth(m_scrollView->GetWidth() - 12 * GetScale());
    m_rowList->SetHeight(0);
    m_scrollView->AddChild(m_rowList);
    m_waiter = GetObjectWaiter();
    if (CEvent* event = ContactListLookEvent(); event != nullptr && m_waiter != nullptr) {
        m_waiter->Subscribe(IObjectWaiter::SourceOf(event), this, &CCntListWidget::OnSettings, 0);
    }
    UpdateLayout();
    const int result = CWidget::Create();
    ApplyColorScheme(GetColorScheme());
    return result;
}

int CCntListWidget::SetContactList(CCntList* list) {
    CCntList empty;
    // Null becomes a local empty list, so that the code below needs no null branch of its own.
    CCntList* given = list != nullptr ? list : &empty;
    // Held to the end of the call, because the contacts and groups are walked, merged and
    // collected in several steps that must all see the same list.
    ZENTO_CAutoCriticalSection guard(&given->lock);
    // An empty list has two meanings. With an owner it removes that one account and returns -1,
    // even if the account was not held; without an owner it removes all accounts and returns 0.
    if (given->contacts.empty()) {
        if (given->owner != nullptr) {
            auto found = m_accounts.find(given->owner->GetAccountId());
            if (found != m_accounts.end()) {
                // The copy goes after the rows that point into it.
                std::unique_ptr<CCntList> gone = std::move(found->second);
                m_accounts.erase(found);
                Rebuild();
                Invalidate(nullptr);
            }
            // No copy points to the emptied list's strangers any more.
            CollectLeftContacts(*given, given->owner->GetAccountId());
            return -1;
        }
        std::map<int, std::unique_ptr<CCntList>> gone;
        // Swapped out instead of cleared: the copies live on in the local map until the return,
        // while Rebuild closes the rows that point into them.
        gone.swap(m_accounts);
        Rebuild();
        Invalidate(nullptr);
        return 0;
    }
    // Contacts get their picture sets before any row is made for them, because a row created for a
    // contact without a set builds no labels.
    for (auto& [uid, contact] : given->contacts) {
        PrepareContact(contact);
    }
    // One commit after the loop covers the nicknames PrepareContact recorded for the whole list.
    CHistoryStorage::GetInstance()->Commit();
    for (auto& [id, group] : given->groups) {
        ZENTO_CAutoCriticalSection groupGuard(&group->lock);
        // A group that already carries a set keeps it, so a list delivered again makes no second
        // one.
        if (group->screenData == nullptr) {
            auto images = std::make_unique<ContactImageSet>();
            group->screenData = images.get();
            // std::move is only a cast here, so images.get() still gives the address whichever
            // argument is evaluated first.
            m_imageSets.emplace(images.get(), std::move(images));
        }
    }
    // The account is taken from the first contact, not from the list's own owner. The empty case
    // has returned above, so begin() is valid. Contacts without a session are filed under account
    // 0.
    IIm* owner = OwnerOf(given->contacts.begin()->second);
    const int accountId = owner != nullptr ? owner->GetAccountId() : 0;
    std::unique_ptr<CCntList>& copy = m_accounts[accountId];
    if (copy == nullptr) {
        copy = std::make_unique<CCntList>();
    }
    copy->Merge(given);
    // Runs after the merge, so that the copy ends with what the given list holds and lets go of
    // contacts that have left, before CollectLeftContacts looks for ones nothing holds.
    copy->DropMissingFrom(*given);
    // Under a chat nobody sees the rows: a flood of strangers coming and
    // going would walk them all for each one. They are brought in line once,
    // before the list is next painted where it shows. The rows hold their
    // contacts meanwhile.
    if (IsHiddenFromUser(*this)) {
        m_rowsBehind = true;
    } else {
        BringRowsInLine();
        Invalidate(nullptr);
    }
    CollectLeftContacts(*given, accountId);
    return 0;
}

void CCntListWidget::BringRowsInLine() {
    // Lowered here because RefreshRows does not touch the flag; Rebuild lowers it itself when it
    // is called directly.
    m_rowsBehind = false;
    if (!RefreshRows()) {
        Rebuild();
    }
}

void CCntListWidget::Paint(CMemDC& dc) {
    // A paint that comes while the list is still hidden leaves the flag up, so the work waits for
    // one where the rows can be seen.
    if (m_rowsBehind && !IsHiddenFromUser(*this)) {
        BringRowsInLine();
    }
    CWidget::Paint(dc);
}

void CCntListWidget::CollectLeft(CCntList* list) {
    if (list == nullptr || list->owner == nullptr) {
        return;
    }
    ZENTO_CAutoCriticalSection guard(&list->lock);
    const CContactKeepPtr keep = KeepOf(*list);
    // The cheap way out: when the keep has nothing to free, neither the copy nor the keep is
    // walked.
    if (!keep || !keep->HasUnheld()) {
        return;
    }
    const int accountId = list->owner->GetAccountId();
    auto copy = m_accounts.find(accountId);
    if (copy != m_accounts.end()) {
        // Its rows hold what they show until the next rebuild.
        copy->second->DropMissingFrom(*list);
    }
    CollectLeftContacts(*list, accountId);
}

void CCntListWidget::CollectLeftContacts(CCntList& given, int accountId) {
    // The local pointer stays for the whole pass, while ForgetContact erases m_chatContacts
    // entries that may hold the same keep.
    if (const CContactKeepPtr keep = KeepOf(given)) {
        keep->Collect([&](CContact* gone) { ForgetContact(given, accountId, gone); });
    }
}

CContactKeepPtr CCntListWidget::KeepOf(CCntList& given) {
    // The session is asked only if the list carries no keep of its own. With neither, the result
    // is null and the callers do nothing.
    if (!given.keep && given.owner != nullptr) {
        return given.owner->GetContactKeep();
    }
    return given.keep;
}

void CCntListWidget::ForgetContact(CCntList& given, int accountId, CContact* gone) {
    std::u16string uid;
    const void* set = nullptr;
    {
        // Uid and set are copied out and screenData is cleared in one locked step. The later steps
        // work on the copies, so this lock is never held together with the successor's.
        ZENTO_CAutoCriticalSection guard(&gone->lock);
        uid = gone->uid;
        set = gone->screenData;
        gone->screenData = nullptr;
    }
    m_chatContacts.erase(gone);
    // The object now listed under the same uid, if there is one. Say X was replaced by Y: if Y
    // carries X's set, the set must stay alive; if Y has another set or none, X's set is erased
    // below.
    CContact* successor = given.FindContact(uid);
    bool handedOn = false;
    if (successor != nullptr && successor != gone) {
        ZENTO_CAutoCriticalSection guard(&successor->lock);
        handedOn = successor->screenData == set;
    }
    if (!handedOn) {
        // Erased by address. A contact that never had a set gives null, which is no key of the
        // map, so nothing happens.
        m_imageSets.erase(static_cast<const ContactImageSet*>(set));
    }
    // A uid listed again keeps its note: the next avatar pass reads it.
    if (successor == nullptr) {
        CHistoryStorage::GetInstance()->ForgetAvatarStamp(accountId, uid);
    }
}

// Works in two phases. Under the contact's lock it makes a missing picture set and copies out the
// fields it needs; after that, without the lock, it enters the contact in its group and records
// the nickname. SetContactList commits what was recorded once all contacts are through.
void CCntListWidget::PrepareContact(CContact* contact) {
    CContactGroup* group = nullptr;
    IIm* owner = nullptr;
    ContactImageSet* images = nullptr;
    std::u16string uid;
    std::u16string nickname;
    {
        ZENTO_CAutoCriticalSection guard(&contact->lock);
        // A hidden contact gets no set, no place in its group and no nickname record from here.
        if (contact->IsHidden()) {
            return;
        }
        if (contact->screenData == nullptr) {
            contact->screenData = MakeImageSet(contact);
        }
        images = ImageSetOf(contact);
        group = contact->group;
        owner = contact->owner;
        uid = contact->uid;
        nickname = contact->nickname;
    }
    // Outside the contact's lock: the group's lock comes first.
    if (group != nullptr) {
        group->AddContact(contact);
    }
    // What was written stays written: a list of a hundred strangers changes
    // with each one who writes, and would read and write every row again.
    if (images != nullptr && images->m_recordedAt == m_detailsStored &&
        images->m_recordedNickname == nickname) {
        return;
    }
    RecordNickname(owner != nullptr ? owner->GetAccountId() : 0, uid, nickname);
    if (images != nullptr) {
        images->m_recordedNickname = nickname;
        images->m_recordedAt = m_detailsStored;
    }
}

// The caller must hold the contact's lock, since the fields are read here without taking it. The
// first case that applies gives the avatar: conference, phone contact, the contact's own picture
// file, then the general placeholder. The returned pointer is borrowed; m_imageSets owns the set.
ContactImageSet* CCntListWidget::MakeImageSet(CContact* contact) {
    auto images = std::make_unique<ContactImageSet>();
    CBmp* placeholder = nullptr;
    if (contact->IsConference()) {
        placeholder = m_defaultAvatars != nullptr ? &m_defaultAvatars[kConferenceAvatar] : nullptr;
    } else if (contact->IsPhoneContact()) {
        placeholder = m_defaultAvatars != nullptr ? &m_defaultAvatars[kPhoneAvatar] : nullptr;
    } else if (std::unique_ptr<CBmp> own = LoadScaledAvatar(GetAvatarFilePath(contact->uid))) {
        // release() gives the loaded picture over to the set. Placeholders are passed with false
        // below, as they belong to whoever called SetDefaultAvatars.
        images->SetAvatar(own.release(), true, GetAvatarFilePath(contact->uid));
    } else {
        placeholder = m_defaultAvatars != nullptr ? &m_defaultAvatars[kNoAvatar] : nullptr;
    }
    // No picture of its own was set above. The placeholder may be null too, if SetDefaultAvatars
    // has not been called.
    if (images->GetAvatar() == nullptr) {
        images->SetAvatar(placeholder, false);
    }
    const int protocol = ProtocolIndex(contact->owner);
    images->m_statusImages = m_statusImages[protocol];
    images->m_blogIcons = m_blogIcons[protocol];
    CResourceStrorage* skin = CResourceStrorage::GetInstance(nullptr);
    images->m_typingImage = skin->GetImage(kTypingImageId);
    images->m_newMessageImage = skin->GetImage(kNewMessageImageId);
    images->m_openDialogs = m_openDialogs;
    images->m_placeholders = &m_placeholders;
    // The raw address is saved first, because images is empty once the map has taken it over.
    ContactImageSet* made = images.get();
    m_imageSets.emplace(made, std::move(images));
    return made;
}

void CCntListWidget::EnsureImageSet(CContact* contact) {
    if (contact == nullptr) {
        return;
    }
    // Before the contact's lock: the keep is found through its session.
    CContactKeepPtr keep = KeepOfContact(contact);
    ZENTO_CAutoCriticalSection guard(&contact->lock);
    // A second call for the same contact ends here, so its set is neither replaced nor entered
    // twice.
    if (contact->screenData != nullptr) {
        return;
    }
    contact->screenData = MakeImageSet(contact);
    m_chatContacts.emplace(contact, std::move(keep));
}

void CCntListWidget::RecordNickname(int accountId, const std::u16string& uid,
                                    const std::u16string& nickname) {
    CHistoryStorage::GetInstance()->RecordNickname(accountId, uid, nickname);
}

void CCntListWidget::OnGroupToggled() {
    UpdateLayout();
    Invalidate(nullptr);
}

int CCntListWidget::UpdateLayout() {
    if (m_rowList == nullptr) {
        return 0;
    }
    // The layout settles the height of the row list, which the next line hands to the scroll view;
    // the other way round the scroll range would lag one change behind.
    m_rowList->Layout();
    m_scrollView->SetContentHeight(m_rowList->GetHeight());
    return 0;
}

WidgetRect CCntListWidget::GetShownRowsRect() const {
    WidgetRect rows;
    if (m_rowList == nullptr || m_scrollView == nullptr) {
        return rows;
    }
    bool any = false;
    for (const CWidget* item : m_rowList->m_items) {
        if (!item->IsVisible()) {
            continue;
        }
        const int x = item->GetAbsX();
        const int y = item->GetAbsY();
        // Edges are inclusive: an item at x 10 that is 30 wide ends at 10 + 30 - 1 = 39.
        const int right = x + item->GetWidth() - 1;
        const int bottom = y + item->GetHeight() - 1;
        // The first visible item sets the rectangle and later ones widen it. Starting from the
        // default rectangle would draw its own corner into the result.
        rows = any ? WidgetRect{std::min(rows.left, x), std::min(rows.top, y),
                                std::max(rows.right, right), std::max(rows.bottom, bottom)}
                   : WidgetRect{x, y, right, bottom};
        any = true;
    }
    if (!any) {
        return rows;
    }
    const int viewX = m_scrollView->GetAbsX();
    const int viewY = m_scrollView->GetAbsY();
    rows.left = std::max(rows.left, viewX);
    rows.top = std::max(rows.top, viewY);
    rows.right = std::min(rows.right, viewX + m_scrollView->GetWidth() - 1);
    rows.bottom = std::min(rows.bottom, viewY + m_scrollView->GetHeight() - 1);
    // Rows scrolled out of view leave crossed edges. With a view from y 100 to 299 and rows from
    // 310 to 340, top stays 310 while bottom is cut to 299, so the empty rectangle is returned.
    if (rows.right < rows.left || rows.bottom < rows.top) {
        return WidgetRect{};
    }
    return rows;
}

int CCntListWidget::Rebuild() {
    if (m_rowList == nullptr) {
        return 0;
    }
    m_rowsBehind = false;
    const SettingsRecord settings = CSettingStorage::GetInstance()->GetSettings();
    // The old rows go before the pictures are refitted and the scaled placeholders cleared,
    // because a row's m_scaledAvatar refers to one of those.
    m_rowList->Clear();
    RefitAvatars(AvatarBoxSize(settings.AvatarSize, GetScale()));
    // New rows may have a new box, and the placeholders may have been
    // redrawn since the last copies were made.
    m_placeholders.Clear();
    m_rowList->m_columns = m_columns;
    // The map gives the accounts in rising id order. MatchGroups walks them the same way and
    // relies on it to pair groups with widgets.
    for (auto& [id, account] : m_accounts) {
        ZENTO_CAutoCriticalSection guard(&account->lock);
        BuildAccount(*account, settings.fShowEmptyGroup);
    }
    UpdateLayout();
    return 0;
}

void CCntListWidget::RefitAvatars(int box) {
    // A rebuild with an unchanged box stops here and leaves the pictures alone.
    if (box == m_avatarBox) {
        return;
    }
    m_avatarBox = box;
    // The sets' pictures are touched only on this thread; the sessions'
    // threads only hand a set on from one contact object to the next.
    for (const auto& [key, images] : m_imageSets) {
        images->RefitAvatar(box);
    }
}

// Rebuild holds the account's lock around this call; the groups take their own inside it.
void CCntListWidget::BuildAccount(CCntList& account, bool showEmptyGroups) {
    for (auto& [groupId, group] : account.groups) {
        BuildGroup(account, group, showEmptyGroups);
    }
}

void CCntListWidget::BuildGroup(CCntList& account, CContactGroup* group, bool showEmptyGroups) {
    ZENTO_CAutoCriticalSection guard(&group->lock);
    std::vector<CContact*> members;
    for (auto& [uid, member] : group->members) {
        if (IsCurrentMember(&account, group, member)) {
            members.push_back(member);
        }
    }
    // Emptiness is judged before hidden and removed members are sorted out. A group whose two
    // members are both hidden counts as two here, so its header stands without rows even when
    // empty groups are not shown.
    if (!showEmptyGroups && members.empty()) {
        return;
    }
    CGroupWidject* widget = nullptr;
    // With groups switched off, or for a removed group, no header is made and the rows go straight
    // into the list.
    if (m_showGroups && !group->IsRemoved()) {
        widget = new CGroupWidject(this, group, &account);
        m_rowList->AddItem(widget, true, true);
    }
    for (CContact* member : members) {
        if (!IsShownMember(member)) {
            continue;
        }
        CContactWidget* row = NewRow(member);
        if (widget != nullptr) {
            widget->AddChild(row);
        } else {
            m_rowList->AddItem(row, true, true);
        }
        WatchRow(row);
    }
    if (widget != nullptr) {
        widget->SortRows();
    }
}

// The test shared by BuildGroup and MatchGroups, so that a patched group and a rebuilt one show
// the same members. Being offline does not exclude a contact here.
bool CCntListWidget::IsShownMember(CContact* member) {
    ZENTO_CAutoCriticalSection guard(&member->lock);
    return !member->IsRemoved() && !member->IsHidden();
}

CContactWidget* CCntListWidget::NewRow(CContact* member) {
    auto* row = new CContactWidget;
    if (m_factory != nullptr) {
        // A factory may give no action for a contact; the row is then made without one.
        if (IAction* action = m_factory->CreateAction(member)) {
            row->m_actions.push_back(action);
        }
    }
    row->SetContact(member);
    return row;
}

bool CCntListWidget::RefreshRows() {
    // Without group widgets, or with another column count than the rows were laid out for, there
    // is nothing to match against.
    if (m_rowList == nullptr || !m_showGroups || m_rowList->m_columns != m_columns) {
        return false;
    }
    const SettingsRecord settings = CSettingStorage::GetInstance()->GetSettings();
    // Another box needs the refitting of the pictures, which Rebuild does.
    if (AvatarBoxSize(settings.AvatarSize, GetScale()) != m_avatarBox) {
        return false;
    }
    std::vector<ShownGroup> shown;
    // All groups are matched before the first row is touched, so a mismatch found late still
    // leaves the rows as they were.
    if (!MatchGroups(settings, shown)) {
        return false;
    }
    for (const ShownGroup& group : shown) {
        RefreshGroup(*group.widget, group.members, settings);
    }
    UpdateLayout();
    return true;
}

// Walks the copies and the widgets in step, with next as the widget's index. With groups A, B and
// C where B is empty and not shown, A is held against item 0 and C against item 1, and next ends
// at 2.
bool CCntListWidget::MatchGroups(const SettingsRecord& settings, std::vector<ShownGroup>& shown) {
    size_t next = 0;
    for (auto& [id, account] : m_accounts) {
        ZENTO_CAutoCriticalSection guard(&account->lock);
        for (auto& [groupId, group] : account->groups) {
            ZENTO_CAutoCriticalSection groupGuard(&group->lock);
            std::vector<CContact*> members;
            for (auto& [uid, member] : group->members) {
                if (IsCurrentMember(account.get(), group, member)) {
                    members.push_back(member);
                }
            }
            if (!settings.fShowEmptyGroup && members.empty()) {
                continue;
            }
            // A removed group's rows stand in the list itself: rebuilt.
            if (group->IsRemoved() || next >= m_rowList->m_items.size()) {
                return false;
            }
            auto* widget = dynamic_cast<CGroupWidject*>(m_rowList->m_items[next++]);
            if (widget == nullptr || widget->GetGroup() != group ||
                widget->GetAccount() != account.get()) {
                return false;
            }
            // Filtered only after the test for emptiness, in the order BuildGroup uses; filtering
            // earlier would skip groups whose header a rebuild shows.
            std::erase_if(members, [](CContact* member) { return !IsShownMember(member); });
            shown.push_back(ShownGroup{widget, std::move(members)});
        }
    }
    // Widgets left over belong to groups that are no longer shown, which calls for a rebuild.
    return next == m_rowList->m_items.size();
}

void CCntListWidget::RefreshGroup(CGroupWidject& group, const std::vector<CContact*>& members,
                                  const SettingsRecord& settings) {
    CListWidget* rows = group.GetRowList();
    if (rows == nullptr) {
        return;
    }
    const std::unordered_set<CContact*> wanted(members.begin(), members.end());
    std::unordered_map<CContact*, CContactWidget*> kept;
    std::vector<CWidget*> gone;
    for (CWidget* item : rows->m_items) {
        auto* row = dynamic_cast<CContactWidget*>(item);
        CContact* contact = row != nullptr ? row->GetContact() : nullptr;
        // A row stays if its contact is still wanted, its layout fits the settings and it is the
        // first row for that contact. A second row makes emplace report false and is closed with
        // the others.
        if (contact != nullptr && wanted.count(contact) != 0 && row->IsBuiltFor(settings) &&
            kept.emplace(contact, row).second) {
            continue;
        }
        gone.push_back(item);
    }
    // Removed in a second pass, as RemoveItem changes the row list that the loop above walks.
    for (CWidget* item : gone) {
        rows->RemoveItem(item);
    }
    for (CContact* member : members) {
        auto found = kept.find(member);
        if (found != kept.end()) {
            // The session may have changed what it shows without a word.
            found->second->RefreshIfChanged();
            continue;
        }
        CContactWidget* row = NewRow(member);
        group.AddChild(row);
        WatchRow(row);
        kept.emplace(member, row);
    }
    // In the order a rebuild adds them, for the sort to keep alike rows as
    // a rebuild would: online ones in front, offline ones behind.
    std::deque<CWidget*> order;
    // Members a, b, c, d with b and d offline give c, a, b, d: online ones are pushed to the front
    // and so end up reversed, while offline ones keep their order.
    for (CContact* member : members) {
        bool offline = false;
        {
            ZENTO_CAutoCriticalSection guard(&member->lock);
            offline = member->statusId == ImStatusOffline;
        }
        if (offline) {
            // Each member has an entry by now, kept or newly made, so the lookup never inserts a
            // null row.
            order.push_back(kept[member]);
        } else {
            order.push_front(kept[member]);
        }
    }
    rows->m_items.assign(order.begin(), order.end());
    group.Renew();
}

// Only updates the fields; the rows follow when Rebuild runs after it.
void CCntListWidget::ReloadSettings() {
    const SettingsRecord settings = CSettingStorage::GetInstance()->GetSettings();
    m_showGroups = settings.fShowGroups;
    m_collapseGroups = settings.fCollapseGroup;
    m_onlineOnly = settings.fShowOnlineOnly;
}

int CCntListWidget::OnSettings(IObjectSignalHandler* object, std::uintptr_t, std::uintptr_t) {
    auto* list = static_cast<CCntListWidget*>(object);
    // Must come before Rebuild, which decides by m_showGroups whether headers are made.
    list->ReloadSettings();
    list->Rebuild();
    return 0;
}

CContact* CCntListWidget::FindContact(int accountId, const std::u16string& uid) {
    auto found = m_accounts.find(accountId);
    if (found == m_accounts.end()) {
        return nullptr;
    }
    // Searches the list's own copy of the account. The lock covers the search only and is released
    // before the caller uses the contact.
    ZENTO_CAutoCriticalSection guard(&found->second->lock);
    return found->second->FindContact(uid);
}

void CCntListWidget::CollectRows(CWidget* from, std::vector<CContactWidget*>& rows) {
    // The cast of a null pointer gives null, so a list without its row list yet yields no rows. A
    // group whose row list is not visible adds nothing either.
    auto* list = dynamic_cast<CListWidget*>(from);
    if (list == nullptr || !list->IsVisible()) {
        return;
    }
    for (CWidget* item : list->m_items) {
        if (!item->IsVisible()) {
            continue;
        }
        if (auto* row = dynamic_cast<CContactWidget*>(item)) {
            rows.push_back(row);
        } else if (auto* group = dynamic_cast<CGroupWidject*>(item)) {
            CollectRows(group->GetRowList(), rows);
        }
    }
}

std::vector<std::u16string> CCntListWidget::GetUids() {
    // Rows left behind would give the uids of the list before the last change.
    if (m_rowsBehind) {
        BringRowsInLine();
    }
    std::vector<CContactWidget*> rows;
    CollectRows(m_rowList, rows);
    std::vector<std::u16string> uids;
    for (CContactWidget* row : rows) {
        ZENTO_CAutoCriticalSection guard(&row->GetContact()->lock);
        uids.push_back(row->GetContact()->uid);
    }
    return uids;
}

CContactWidget* CCntListWidget::FindRow(const std::u16string& uid) {
    if (m_rowsBehind) {
        BringRowsInLine();
    }
    std::vector<CContactWidget*> rows;
    CollectRows(m_rowList, rows);
    // The first match from the top wins, so if two accounts list the same uid, the upper row is
    // returned.
    for (CContactWidget* row : rows) {
        ZENTO_CAutoCriticalSection guard(&row->GetContact()->lock);
        if (row->GetContact()->uid == uid) {
            return row;
        }
    }
    return nullptr;
}
