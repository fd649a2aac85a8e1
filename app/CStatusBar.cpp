/*
 * Fills a row with a button for each account that fits, the account manager button, a blank filler
 * and three setting toggles. Create makes the row's container and subscribes to changes in the
 * history and settings stores; such a change leads to Rebuild, which discards the buttons and
 * makes them anew from the current sessions and settings. Between rebuilds the status buttons
 * follow their own session's events and change only their picture. A toggle's action goes through
 * SaveSetting, which writes the new value to the store.
 */
#include "app/CStatusBar.h"

#include <algorithm>

#include "app/CAskDlg.h"
#include "app/MainMenus.h"
#include "app/MenuActions.h"
#include "app/StatusImages.h"
#include "foundation/CEvent.h"
#include "imcore/CImProtocol.h"
#include "imcore/storage/CAccounts.h"
#include "imcore/storage/CHistoryStorage.h"
#include "imcore/storage/CSettingStorage.h"
#include "ui/CCheckBoxWidget.h"
#include "ui/CResourceStrorage.h"
#include "ui/ScreenInfo.h"
#include "ui/SkinImages.h"

namespace {

// Toggle pictures: normal, then checked.
constexpr int kSoundImages[] = {94, 95};
constexpr int kAvatarImages[] = {89, 90};
constexpr int kOnlineImages[] = {91, 92};

// The session events a status button follows.
constexpr ImEvent kButtonEvents[] = {ImEventContactListChanged, ImEventLoginSucceeded,
                                     ImEventLoginFailed, ImEventConnectionStateChanged};

void SetButtonLook(CButton* button) {
    button->SetBackgroundMode(2);
    button->SetBackgroundColor(CStatusBar::kButtonColour);
    button->SetGradient(0);
}

// Where a box about the bar goes: the window that owns it, else the bar.
CWidget* BoxHostOf(CWidget* toggle) {
    // The walk begins at the toggle itself and climbs through its parents. With no status bar
    // among them the result is null, and SaveSetting then shows no box.
    for (CWidget* widget = toggle; widget != nullptr; widget = widget->GetParent()) {
        if (auto* bar = dynamic_cast<CStatusBar*>(widget)) {
            return bar->GetOwner() != nullptr ? bar->GetOwner() : bar;
        }
    }
    return nullptr;
}

// Runs change on a fresh copy of the settings and saves it. A save that
// could not be stored changed nothing: the toggle goes back and says so.
template <class Change>
int SaveSetting(CWidget* sender, Change change) {
    auto* toggle = dynamic_cast<CCheckBoxWidget*>(sender);
    if (toggle == nullptr) {
        return 0;
    }
    ISettingStorage* store = CSettingStorage::GetInstance();
    // The whole record is written back, so the fields this toggle does not touch must hold what
    // the store has now, not what an earlier Rebuild read.
    SettingsRecord settings = store->GetSettings();
    // This relies on the toggle having flipped before its action runs: its checked state is
    // already the wanted value. If sound was on, the toggle is now unchecked and false is saved;
    // should that fail, inverting the state checks it again.
    change(settings, toggle->IsChecked());
    if (store->SaveSettings(settings)) {
        return 0;
    }
    toggle->SetChecked(!toggle->IsChecked());
    toggle->Invalidate(nullptr);
    if (CWidget* host = BoxHostOf(toggle)) {
        TellSettingsNotSaved(host, CStatusBar::kPageTitle);
    }
    return 0;
}

}  // namespace

// --- CStatusBar ----------------------------------------------------------------

int CStatusBar::Create() {
    m_bar = new CButtonBar;
    // The row copies the widget's size as it is now, so the size has to be set before Create.
    m_bar->SetWidth(GetWidth());
    m_bar->SetHeight(GetHeight());
    m_bar->m_uniform = false;
    m_bar->m_spacing = GetScale();
    m_bar->SetBackgroundMode(0);
    AddChild(m_bar);
    CEvent** history = CHistoryStorage::GetInstance()->changeEvents;
    // Either store may have no events to offer; the bar then works without hearing of that store's
    // changes.
    if (history != nullptr) {
        SubscribeTo(history[0]);
    }
    CEvent** settings = CSettingStorage::GetInstance()->changeEvents;
    if (settings != nullptr) {
        SubscribeTo(settings[ISettingStorage::kContactListLookChanged]);
        SubscribeTo(settings[ISettingStorage::kSoundChanged]);
    }
    return CWidget::Create();
}

void CStatusBar::ShowStatusOf(IIm* session) {
    if (m_bar == nullptr) {
        return;
    }
    // The row also holds toggles and plain buttons, so the cast picks out the status buttons. A
    // session whose button did not fit has none here, and nothing happens for it.
    for (CButton* button : m_bar->m_buttons) {
        auto* status = dynamic_cast<CStatusButton*>(button);
        if (status != nullptr && status->GetSession() == session) {
            status->UpdateStatusImage();
            status->Invalidate(nullptr);
        }
    }
}

void CStatusBar::SubscribeTo(CEvent* event) {
    IObjectWaiter* waiter = GetObjectWaiter();
    if (event == nullptr || waiter == nullptr) {
        return;
    }
    waiter->Subscribe(IObjectWaiter::SourceOf(event), this, &CStatusBar::OnChanged, 0);
}

int CStatusBar::OnChanged(IObjectSignalHandler* object, std::uintptr_t, std::uintptr_t) {
    static_cast<CStatusBar*>(object)->Rebuild();
    return 0;
}

CButton* CStatusBar::AddPlainButton(int width) {
    auto* button = new CButton;
    button->SetWidth(width);
    button->SetHeight(GetHeight());
    m_bar->AddButton(button);
    SetButtonLook(button);  // after its scheme was applied
    return button;
}

void CStatusBar::AddToggle(int image, int checkedImage, bool checked, IAction* action) {
    auto* toggle = new CCheckBoxWidget;
    toggle->SetWidth(kButtonWidth * GetScale());
    toggle->SetHeight(GetHeight());
    toggle->m_normalImage = SkinImage(image);
    toggle->m_pressedImage = SkinImage(checkedImage);
    toggle->m_currentImage = toggle->m_normalImage;
    toggle->m_actions.push_back(action);
    m_bar->AddButton(toggle);
    SetButtonLook(toggle);
    toggle->SetChecked(checked);
}

void CStatusBar::Rebuild() {
    if (m_bar == nullptr) {
        return;
    }
    const SettingsRecord settings = CSettingStorage::GetInstance()->GetSettings();
    // The old buttons go with their subscriptions and actions.
    while (!m_bar->m_buttons.empty()) {
        // The button leaves the row before it is deleted: the row would otherwise keep a freed
        // pointer, and the loop, which ends when the list is empty, would meet it again.
        CButton* button = m_bar->m_buttons.front();
        m_bar->RemoveButton(button);
        delete button;
    }
    const int s = GetScale();
    const int width = kButtonWidth * s;
    // An account's button takes the gap after it too, or the last toggle
    // would end past the bar by one gap per account.
    const int step = width + m_bar->m_spacing;
    // What the account buttons and the filler may share; kFixedWidth is held back for the rest of
    // the row.
    int room = GetWidth() - kFixedWidth * s;
    for (const auto& [id, session] : CAccounts::GetInstance()->sessions) {
        // Accounts are taken in the order of the sessions container, and those that no longer fit
        // get no button. With a step of 21 and a room of 50, two fit and leave 8 for the filler.
        if (room < step) {
            break;
        }
        auto* button = new CStatusButton(session);
        button->SetWidth(width);
        button->SetHeight(GetHeight());
        button->m_actions.push_back(new CShowStatusListBar(m_owner, session));
        m_bar->AddButton(button);
        room -= step;
    }
    CButton* manager = AddPlainButton(width);
    manager->m_normalImage = SkinImage(kAccountManagerImage);
    manager->m_currentImage = manager->m_normalImage;
    manager->m_actions.push_back(new CActionShowAcountManager(m_owner, nullptr));
    // The blank button takes up the room left over, which keeps the toggles at the far end however
    // many accounts there are. On a bar narrower than the fixed part room is negative, hence the
    // floor of 0.
    AddPlainButton(std::max(room, 0));
    AddToggle(kSoundImages[0], kSoundImages[1], settings.fSoundOn, new CActionSetSoundStatusBar);
    AddToggle(kAvatarImages[0], kAvatarImages[1], settings.fShowAvatar,
              new CActionSetShowAvatarStatusBar);
    AddToggle(kOnlineImages[0], kOnlineImages[1], settings.fShowOnlineOnly,
              new CActionSetShowOnlineStatusBar);
    Invalidate(nullptr);
}

// --- CStatusButton ---------------------------------------------------------------

int CStatusButton::Create() {
    CWidget::Create();
    SetButtonLook(this);
    // The picture is set before subscribing, so the button shows the present state without waiting
    // for an event.
    UpdateStatusImage();
    auto* base = dynamic_cast<CImProtocol*>(m_session);
    IObjectWaiter* waiter = GetObjectWaiter();
    // A session without these events keeps its button, whose picture is then renewed only by
    // ShowStatusOf or a rebuild.
    if (base == nullptr || base->events == nullptr || waiter == nullptr) {
        return 0;
    }
    for (ImEvent which : kButtonEvents) {
        waiter->Subscribe(IObjectWaiter::SourceOf(base->events[which]), this,
                          &CStatusButton::OnSessionChanged, 0);
    }
    return 0;
}

int CStatusButton::OnSessionChanged(IObjectSignalHandler* object, std::uintptr_t, std::uintptr_t) {
    auto* button = static_cast<CStatusButton*>(object);
    button->UpdateStatusImage();
    button->Invalidate(nullptr);
    return 0;
}

void CStatusButton::UpdateStatusImage() {
    const int stage = m_session->GetConnectionStage();
    int status = ImStatusOffline;
    // The range test depends on the order of the stage values: a stage placed between these two
    // would show as connecting as well. Stages outside it, other than ImStageListReceived, stay
    // offline.
    if (stage >= ImStageFailed && stage <= ImStageLoggedIn) {
        // Logged in but without its list yet still counts as connecting.
        status = ImStatusConnecting;
    } else if (stage == ImStageListReceived) {
        const StatusList list = m_session->GetStatus();
        // Only the first entry decides the picture, and an empty list counts as offline.
        status = list.empty() ? ImStatusOffline : list.front().id;
    }
    m_shownStatus = status;
    m_currentImage = SkinImage(GetStatusImageId(m_session->GetProtocolType(), status));
}

// --- toggles ---------------------------------------------------------------------

int CActionSetSoundStatusBar::Execute(CWidget* sender) {
    // The lambda gets SaveSetting's working copy and changes one field; storing it, and undoing
    // the toggle on failure, is left to SaveSetting. The result is 0 even when the save fails.
    return SaveSetting(sender, [](SettingsRecord& s, bool on) { s.fSoundOn = on; });
}

int CActionSetShowAvatarStatusBar::Execute(CWidget* sender) {
    return SaveSetting(sender, [](SettingsRecord& s, bool on) { s.fShowAvatar = on; });
}

int CActionSetShowOnlineStatusBar::Execute(CWidget* sender) {
    // Rebuild checks the toggle from this same field, so the two agree again after each rebuild.
    return SaveSetting(sender, [](SettingsRecord& s, bool on) { s.fShowOnlineOnly = on; });
}
