#include "app/CMainWinAvatars.h"

#include <atomic>

#include "app/CCntListWidget.h"
#include "app/ContactImageSet.h"
#include "foundation/CEvent.h"
#include "foundation/CHttpLoader.h"
#include "foundation/DateTime.h"
#include "foundation/VelotakAvatarReceiverTask.h"
#include "imcore/CCntList.h"
#include "imcore/CContact.h"
#include "imcore/ProtocolFactory.h"
#include "imcore/storage/CAccounts.h"
#include "imcore/storage/CHistoryStorage.h"
#include "imcore/storage/CSettingStorage.h"
#include "ui/CResourceStrorage.h"
#include "ui/ScreenInfo.h"

namespace {

// 100 ns units between two attempts for one contact.
constexpr uint64_t kAvatarRetryAge = 604800000000ULL;
// A pass looks at no further account once it counted this many downloads.
constexpr int kDownloadsPerPass = 2;
// Placeholder pictures: no avatar, conference, phone contact.
constexpr int kPlaceholderImages[3] = {55, 57, 56};

// Knows whether the worker has begun it and whether it is through with it,
// so that shutdown frees exactly the tasks the worker no longer holds.
class CAvatarDownloadTask : public VelotakAvatarReceiverTask {
public:
    using VelotakAvatarReceiverTask::VelotakAvatarReceiverTask;
    void OnBeforeRun() override { m_started.store(true); }
    // Downloads still queued when the window closes are not worth the wait.
    int Run() override { return IsStopped() ? -1 : VelotakAvatarReceiverTask::Run(); }
    void OnAfterRun() override {
        m_finished.store(true);
        VelotakAvatarReceiverTask::OnAfterRun();
    }
    bool IsHeldByWorker() const { return m_started.load() && !m_finished.load(); }

private:
    std::atomic<bool> m_started{false};
    std::atomic<bool> m_finished{false};
};

std::u16string UidOf(CContact* contact, IIm*& owner) {
    ZENTO_CAutoCriticalSection guard(&contact->lock);
    owner = contact->owner;
    return contact->uid;
}

}  // namespace

CMainWinAvatars::~CMainWinAvatars() {
    StopDownloads();
}

void CMainWinAvatars::LoadPlaceholders() {
    CResourceStrorage* skin = CResourceStrorage::GetInstance(nullptr);
    for (size_t i = 0; i < m_placeholders.size(); ++i) {
        CBmp* source = skin->GetImage(kPlaceholderImages[i]);
        if (source == nullptr || !ScaleAvatarToSetting(m_placeholders[i], *source)) {
            // No picture: an empty placeholder rather than a stale size.
            m_placeholders[i].Free();
        }
    }
}

void CMainWinAvatars::Pass() {
    if (!CSettingStorage::GetInstance()->GetSettings().fLoadAvatar) {
        return;
    }
    const uint64_t now = GetSystemFileTime();
    int downloads = 0;
    for (auto& [id, session] : CAccounts::GetInstance()->sessions) {
        if (downloads >= kDownloadsPerPass) {
            return;
        }
        if (session != nullptr) {
            downloads += CheckAccount(session, now);
        }
    }
}

int CMainWinAvatars::CheckAccount(IIm* session, uint64_t now) {
    CCntList* list = session->GetContactList();
    if (list == nullptr) {
        return 0;
    }
    // Due contacts of other networks are neither requested nor stamped.
    if (session->GetProtocolType() != kProtocolOvtp) {
        return 0;
    }
    const int accountId = session->GetAccountId();
    CHistoryStorage* store = CHistoryStorage::GetInstance();
    CCntListWidget* shown = m_host.GetContactList();
    int downloads = 0;
    ZENTO_CAutoCriticalSection guard(&list->lock);
    for (auto& [uid, contact] : list->contacts) {
        // The stamps come from memory once read: a pass over contacts whose
        // picture is settled reads nothing.
        uint64_t stamp = 0;
        // Unsigned: a stored time ahead of the clock counts as due too.
        if (!store->GetAvatarStamp(accountId, uid, stamp) || now - stamp <= kAvatarRetryAge) {
            continue;
        }
        ++downloads;
        if (shown == nullptr || !shown->HoldsAccount(accountId)) {
            continue;
        }
        if (CContact* held = shown->FindContact(accountId, uid)) {
            m_host.RequestAvatar(held);
            continue;
        }
        StampAttempt(accountId, uid, now);
    }
    return downloads;
}

bool CMainWinAvatars::IsDownloading(int accountId, const std::u16string& uid) const {
    for (const auto& [task, download] : m_tasks) {
        if (download.accountId == accountId && download.uid == uid) {
            return true;
        }
    }
    return false;
}

void CMainWinAvatars::Request(CContact* contact) {
    if (contact == nullptr) {
        return;
    }
    IIm* owner = nullptr;
    const std::u16string uid = UidOf(contact, owner);
    const int accountId = owner != nullptr ? owner->GetAccountId() : -1;
    if (IsDownloading(accountId, uid)) {
        return;
    }
    IObjectWaiter* waiter = m_host.GetObjectWaiter();
    if (m_pool == nullptr) {
        m_pool = std::make_unique<Threads>(1);
    }
    // The task only carries the contact: nothing here reads it, so no
    // contact lock is held while the waiter and the pool take theirs.
    CEvent* done = waiter->CreateEvent();
    auto* task = new CAvatarDownloadTask(new CHttpLoader, contact, uid, done, GetScale());
    m_tasks[task] = Download{accountId, uid, done};
    waiter->Subscribe(IObjectWaiter::SourceOf(done), this, &CMainWinAvatars::OnSignal,
                      reinterpret_cast<std::uintptr_t>(task));
    m_pool->AddTask(task);
}

int CMainWinAvatars::OnSignal(IObjectSignalHandler* object, std::uintptr_t,
                              std::uintptr_t parameter) {
    static_cast<CMainWinAvatars*>(object)->OnDownloaded(
        reinterpret_cast<VelotakAvatarReceiverTask*>(parameter));
    return 0;
}

void CMainWinAvatars::OnDownloaded(VelotakAvatarReceiverTask* task) {
    auto found = m_tasks.find(task);
    if (found == m_tasks.end()) {
        return;
    }
    const Download download = found->second;
    m_tasks.erase(found);
    // The task's own contact may have been replaced since: the list's
    // object for the uid is the one to change.
    CCntListWidget* shown = m_host.GetContactList();
    CContact* contact =
        shown != nullptr ? shown->FindContact(download.accountId, download.uid) : nullptr;
    if (task->GetLoader()->IsSaved() && contact != nullptr) {
        // Kept only at the size the rows show, as a picture read from the
        // folder at the list's build is: the downloaded one may be far larger.
        const std::u16string file = task->GetLoader()->GetFileName();
        std::unique_ptr<CBmp> picture = LoadScaledAvatar(file);
        ZENTO_CAutoCriticalSection guard(&contact->lock);
        ContactImageSet* images = ImageSetOf(contact);
        // An unreadable file keeps the picture shown until now.
        if (images != nullptr && picture != nullptr) {
            images->SetAvatar(picture.release(), true, file);
            contact->Signal();
        }
        m_host.OnAvatarShown();
    }
    StampAttempt(download.accountId, download.uid, GetSystemFileTime());
    m_host.GetObjectWaiter()->Unsubscribe(IObjectWaiter::SourceOf(download.doneEvent));
    delete task;
    if (m_tasks.empty()) {
        m_host.OnDownloadsDone();
    }
}

void CMainWinAvatars::StampAttempt(int accountId, const std::u16string& uid, uint64_t now) {
    CHistoryStorage* store = CHistoryStorage::GetInstance();
    std::unique_ptr<ContactInfoRecord> details = store->GetContactInfo(accountId, uid);
    if (details == nullptr) {
        return;
    }
    details->dwAvatarStatus = now;
    store->SaveContactInfo(*details, 1);
}

void CMainWinAvatars::StopDownloads() {
    if (m_pool == nullptr) {
        return;
    }
    m_pool->Stop();
    IObjectWaiter* waiter = m_host.GetObjectWaiter();
    for (auto& [task, download] : m_tasks) {
        waiter->Unsubscribe(IObjectWaiter::SourceOf(download.doneEvent));
        // A worker given up on still holds its task: that one is left to it.
        if (!static_cast<CAvatarDownloadTask*>(task)->IsHeldByWorker()) {
            delete task;
        }
    }
    m_tasks.clear();
    m_pool.reset();
}
