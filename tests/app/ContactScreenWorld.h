#pragma once
// What the contact screens (profile, phone editor, pickers, archive) need
// around them in a test: the generated skin of the process's screen scale,
// a headless root in a colour scheme, a fresh program folder with a real
// database file, and a fake session of account 1 on the root's waiter with
// a group and two contacts. Built in the test body, so that a test run in
// a copy of the process (OnScreen) measures its own screen first.
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <functional>
#include <memory>
#include <string>

#include "imcore/storage/CHistoryStorage.h"
#include "imcore/storage/CSettingStorage.h"
#include "platform/Config.h"
#include "tests/app/FakeAppSession.h"
#include "tests/support/ui/HeadlessRoot.h"
#include "tests/ui/SkinImages.h"
#include "ui/CButton.h"
#include "ui/ColorScheme.h"
#include "ui/ScreenInfo.h"

#include <gtest/gtest.h>

// Runs body on a screen of the size ("240x320" or "480x640" with its
// scale). The process measures its screen once: when it measured another
// scale, body runs in a fresh copy of this test.
inline void OnScreen(const char* size, int scale, const std::function<void()>& body) {
    platform::SetConfigOverride("SCREEN", size);
    if (GetScale() == scale) {
        body();
        platform::ClearConfigOverride("SCREEN");
        return;
    }
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            body();
            std::exit(::testing::Test::HasFailure() ? 1 : 0);
        },
        ::testing::ExitedWithCode(0), "");
    platform::ClearConfigOverride("SCREEN");
}

// A session that records the changes of contacts and the details asked for.
class CRecordingSession : public FakeAppSession {
public:
    struct Change {
        std::u16string uid;
        std::u16string nickname;
        int groupId;
        std::u16string phones;
        bool operator==(const Change&) const = default;
    };
    void ModifyContact(std::u16string uid, std::u16string nickname, int groupId,
                       std::u16string phones, const AnswerTarget* target = nullptr) override {
        changes.push_back({uid, nickname, groupId, phones});
        if (changeAnswer != 0 && target != nullptr) {
            DeliverAnswer(*target, changeAnswer);
            return;
        }
        AnswerEdit(target, !refuseChanges);
    }
    // Answers every change as the server's refusal.
    bool refuseChanges = false;
    // Answers every change with this instead, when not 0.
    std::uintptr_t changeAnswer = 0;
    void RequestContactInfo(std::u16string uid, const AnswerTarget*) override {
        asked.push_back(uid);
        if (CContact* contact = Find(uid)) {
            askedWithContactFree.push_back(FreeForOtherThreads(contact->lock));
        }
    }
    // A real session takes its list's lock here (before any contact's), so
    // a caller holding the contact's lock could deadlock with the session's
    // thread.
    bool FreeForOtherThreads(ZENTO_CCriticalSection& lock) {
        m_probes.push_back(std::async(std::launch::async, [&lock] {
            lock.Enter();
            lock.Leave();
        }));
        return m_probes.back().wait_for(std::chrono::seconds(2)) == std::future_status::ready;
    }
    std::vector<Change> changes;
    std::vector<std::u16string> asked;
    std::vector<bool> askedWithContactFree;

private:
    // A probe still waiting finishes once the caller lets the lock go.
    std::vector<std::future<void>> m_probes;
};

class ContactScreenWorld {
public:
    static constexpr int kAccountId = 1;

    explicit ContactScreenWorld(uint32_t scheme = kBlueSchemeKey)
        : m_skin(scheme, GetScale()), ui(240 * GetScale(), 320 * GetScale()) {
        char pattern[] = "/tmp/velotak-contact-XXXXXX";
        if (mkdtemp(pattern) != nullptr) {
            m_home = pattern;
        }
        platform::SetConfigOverride("HOME", m_home);
        ui.Root().UseColorScheme(&ColorSchemeForKey(scheme));
        session = std::make_unique<CRecordingSession>();
        session->InstallEvents(ui.Root().GetObjectWaiter());
        session->SetAccountId(kAccountId);
        session->SetCredentials(u"me@example.ru", u"");
        group = session->AddGroup(7, u"Друзья");
        anna = session->AddContactToList(u"anna@example.ru", u"Анна", group);
        boris = session->AddContactToList(u"boris@example.ru", u"Борис", group);
    }

    ~ContactScreenWorld() {
        // The screens go while the session they may wait on still lives, as
        // in the program.
        const std::vector<CWidget*> screens = ui.Root().GetChildren();
        for (CWidget* screen : screens) {
            screen->Close();
        }
        CHistoryStorage::ReleaseInstance();
        CSettingStorage::ReleaseInstance();
        platform::ClearConfigOverride("HOME");
        std::error_code ignored;
        std::filesystem::remove_all(m_home, ignored);
    }

    static int S(int v) { return v * GetScale(); }
    static IHistoryStorage* Store() { return CHistoryStorage::GetInstance(); }

    // A screen over the whole root, as its openers add it.
    template <class W>
    W* Open(W* screen) {
        return ui.Add(screen);
    }
    // A screen that takes its size from its maker (a chat), given the whole
    // root as the open-chats page gives it.
    template <class W>
    W* OpenSized(W* screen) {
        screen->SetWidth(ui.Width());
        screen->SetHeight(ui.Height());
        return ui.Add(screen);
    }

    void TapCentre(CWidget* widget) {
        ASSERT_NE(widget, nullptr);
        ui.Tap(widget->GetAbsX() + widget->GetWidth() / 2,
               widget->GetAbsY() + widget->GetHeight() / 2);
        ui.Turn();
    }
    // Taps, then lets the deferred closes and slides run to their end.
    void TapAndSettle(CWidget* widget) {
        TapCentre(widget);
        ui.Tick(20);
    }

    // The last-added screen of class T on the root; null when none.
    template <class T>
    T* Top() {
        T* found = nullptr;
        for (CWidget* child : ui.Root().GetChildren()) {
            if (auto* t = dynamic_cast<T*>(child)) {
                found = t;
            }
        }
        return found;
    }

private:
    SkinImages m_skin;
    std::string m_home;

public:
    testsupport::HeadlessRoot ui;
    // Goes before the root: its contacts hold events of the root's waiter.
    std::unique_ptr<CRecordingSession> session;
    CContactGroup* group = nullptr;
    CContact* anna = nullptr;
    CContact* boris = nullptr;
};
