#pragma once
// The main window's avatar machinery: the placeholder pictures, the periodic
// pass that finds contacts whose avatar is due, the downloads on the pool's
// one worker and their completion on the GUI thread.
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "foundation/IObjectSignalHandler.h"
#include "foundation/Threads.h"
#include "ui/CBmp.h"

class CCntListWidget;
class CContact;
class CEvent;
class IIm;
class IObjectWaiter;
class VelotakAvatarReceiverTask;

// What the avatars ask of the window that owns them.
class IAvatarHost {
public:
    virtual ~IAvatarHost() = default;
    // The waiter that completes the downloads on the GUI thread.
    virtual IObjectWaiter* GetObjectWaiter() = 0;
    // The list whose rows show the avatars; null before it is built.
    virtual CCntListWidget* GetContactList() const = 0;
    // The pass starts its downloads here, through the same entry the chats
    // use.
    virtual void RequestAvatar(CContact* contact) = 0;
    // A downloaded picture now shows on a row.
    virtual void OnAvatarShown() = 0;
    // The last queued download has completed.
    virtual void OnDownloadsDone() {}
};

class CMainWinAvatars : public IObjectSignalHandler {
public:
    explicit CMainWinAvatars(IAvatarHost& host) : m_host(host) {}
    ~CMainWinAvatars() override;
    CMainWinAvatars(const CMainWinAvatars&) = delete;
    CMainWinAvatars& operator=(const CMainWinAvatars&) = delete;

    // Scales the three placeholder pictures to the avatar box of the settings.
    void LoadPlaceholders();
    CBmp* GetPlaceholders() { return m_placeholders.data(); }
    const CBmp& GetPlaceholder(int index) const { return m_placeholders[index]; }
    // The periodic pass.
    void Pass();
    // Starts one download for the contact, unless one for it is queued or
    // running already.
    void Request(CContact* contact);
    // Downloads queued or running.
    size_t GetDownloadCount() const { return m_tasks.size(); }
    // Waits for the queued downloads to end (tests, and shutdown).
    void StopDownloads();

private:
    struct Download {
        int accountId;
        std::u16string uid;
        CEvent* doneEvent;
    };
    static int OnSignal(IObjectSignalHandler* object, std::uintptr_t, std::uintptr_t parameter);
    void OnDownloaded(VelotakAvatarReceiverTask* task);
    int CheckAccount(IIm* session, uint64_t now);
    bool IsDownloading(int accountId, const std::u16string& uid) const;
    static void StampAttempt(int accountId, const std::u16string& uid, uint64_t now);

    IAvatarHost& m_host;
    std::array<CBmp, 3> m_placeholders;
    std::unique_ptr<Threads> m_pool;
    // Tasks handed to the pool and not yet completed; they are deleted by
    // the completion handler, or at shutdown.
    std::map<VelotakAvatarReceiverTask*, Download> m_tasks;
};
