#pragma once
// The main window on SDL's offscreen video, in an empty program folder of
// its own (the generated skin and sounds linked in), with the fake session
// in the OVTP slot of the factory table. Tests store accounts, start the
// window and drive its loop by hand: turns, ticks, taps and pixels.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/CAddContactDlg.h"
#include "app/CMainWin.h"
#include "imcore/storage/CAccounts.h"
#include "imcore/storage/CHistoryStorage.h"
#include "imcore/storage/CSettingStorage.h"
#include "platform/Config.h"
#include "tests/app/FakeAppSession.h"
#include "tests/support/Snapshot.h"
#include "ui/CMenuBar.h"
#include "ui/CResourceStrorage.h"
#include "ui/CRtfEdit.h"
#include "ui/ScreenInfo.h"

// Rows of the table as another program sees the database file; -1 when it
// cannot be read.
inline int RowsSeenFromOutside(const std::filesystem::path& file, const char* table) {
    sqlite3* db = nullptr;
    int rows = -1;
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        const std::string sql = std::string("SELECT count(*) FROM ") + table;
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK &&
            sqlite3_step(statement) == SQLITE_ROW) {
            rows = sqlite3_column_int(statement, 0);
        }
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    return rows;
}

// A temporary program folder with the skin and the sounds of the build.
class ProgramHome {
public:
    ProgramHome() {
        namespace fs = std::filesystem;
        std::string pattern = (fs::temp_directory_path() / "velotak-app-XXXXXX").string();
        m_path = mkdtemp(pattern.data());
        const fs::path built = fs::path(VELOTAK_DATA_DIR);
        fs::create_directories(m_path / "data");
        fs::create_directory_symlink(built / "graphics", m_path / "data" / "graphics");
        fs::create_directory_symlink(built / "sounds", m_path / "data" / "sounds");
        platform::SetConfigOverride("HOME", m_path.string());
        // The desktop menu entry each start writes stays in the folder too.
        if (const char* previous = getenv("XDG_DATA_HOME")) {
            m_previousDataHome = previous;
        }
        setenv("XDG_DATA_HOME", DataHome().c_str(), 1);
    }
    ~ProgramHome() {
        if (m_previousDataHome.has_value()) {
            setenv("XDG_DATA_HOME", m_previousDataHome->c_str(), 1);
        } else {
            unsetenv("XDG_DATA_HOME");
        }
        platform::ClearConfigOverride("HOME");
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    const std::filesystem::path& Path() const { return m_path; }
    std::filesystem::path DataHome() const { return m_path / "share"; }

private:
    std::filesystem::path m_path;
    std::optional<std::string> m_previousDataHome;
};

class MainWinTest : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        m_home = std::make_unique<ProgramHome>();
        FakeAppSession::InstallFactory();
        CHistoryStorage::InstallProvider();
    }
    void TearDown() override {
        m_win.reset();
        CAccounts::ReleaseInstance();
        CHistoryStorage::ReleaseInstance();
        CSettingStorage::ReleaseInstance();
        SetProtocolFactory(kProtocolOvtp, nullptr);
        m_home.reset();
    }

    // Stores an account row before the window starts; returns its id.
    int StoreAccount(const std::u16string& login, bool autoConnect, bool savePassword,
                     const std::u16string& password = u"secret") {
        LoginRecord record;
        record.protocol = kProtocolOvtp;
        record.login = login;
        record.password = password;
        record.fAutoConnect = autoConnect;
        record.fSavePassword = savePassword;
        CHistoryStorage::GetInstance()->AddLogin(record);
        return record.id;
    }

    // Makes, shows and builds the window, then runs one turn.
    template <class Win = CMainWin>
    Win* Start() {
        auto* win = new Win;
        m_win.reset(win);
        // The loop's time is the test's: ticks and waits move it.
        win->SetClock([this] { return m_now; });
        EXPECT_EQ(win->Create(), 0);
        win->Show(platform::SW_SHOW);
        Turn(2);
        return win;
    }

    CMainWin& Win() { return *m_win; }
    // The menu in front of the window: the last one added and not parked,
    // other than the contacts tab's own bar; null when there is none.
    CMenuBar* FrontMenu() {
        CMenuBar* front = nullptr;
        const CMenuBar* tabMenu = Win().GetContactsPage()->GetMenuBar();
        for (CWidget* child : Win().GetChildren()) {
            auto* menu = dynamic_cast<CMenuBar*>(child);
            if (menu != nullptr && menu != tabMenu && menu->GetX() > CWidget::kParkedX / 2) {
                front = menu;
            }
        }
        return front;
    }

    // Starts the window on the landscape screen of scale 1; false, with no
    // window, when this process measured a larger screen (the test skips).
    bool StartLandscape() {
        platform::SetConfigOverride("SCREEN", "320x240");
        const bool measured = GetScale() == 1;
        if (measured) {
            Start();
        }
        platform::ClearConfigOverride("SCREEN");
        return measured;
    }

    // The add-contact screen on the window with the account's search for
    // address started.
    void StartAddingContact(int account, const std::u16string& address) {
        auto* screen = new CAddContactDlg(account);
        m_win->AddChild(screen);
        Turn();
        screen->GetAddressEdit()->SetText(address.c_str());
        screen->StartAdding();
        Turn(2);
    }
    FakeAppSession* Session(size_t index = 0) {
        auto& made = FakeAppSession::Made();
        return index < made.size() ? made[index] : nullptr;
    }
    // An account that signs in at the start, the window started, and Анна
    // in its list's "Друзья": her contact, null without a session.
    CContact* StartWithAnna() {
        StoreAccount(u"me@example.ru", true, true);
        Start();
        FakeAppSession* session = Session();
        return session != nullptr ? session->AddContactToList(u"anna@example.ru", u"Анна",
                                                              session->AddGroup(1, u"Друзья"))
                                  : nullptr;
    }

    void Turn(int count = 1) {
        for (int i = 0; i < count; ++i) {
            TurnWaiting(0);
        }
    }
    // Turns the loop, sleeping on its handles, until done; false after the
    // limit (a hang, not a slow machine).
    bool TurnUntil(const std::function<bool()>& done,
                   std::chrono::milliseconds limit = std::chrono::minutes(1)) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (!done()) {
            if (std::chrono::steady_clock::now() > end) {
                return false;
            }
            TurnWaiting(20);
        }
        return true;
    }
    // One turn of the loop, then what was signalled within waitMs.
    void TurnWaiting(platform::DWORD waitMs) {
        m_win->RunTurn();
        std::vector<platform::HANDLE> handles = m_win->GetWaiter().GetHandles();
        const platform::DWORD got = platform::WaitForMultipleObjects(
            static_cast<platform::DWORD>(handles.size()), handles.data(), platform::FALSE, waitMs);
        if (got < handles.size()) {
            m_win->GetWaiter().Dispatch(handles[got]);
        }
    }
    // What a session signalled reaches the window: dispatch, then the calls.
    void Deliver() { Turn(3); }
    // 100 ms beats of the window timer, each followed by a turn; the clock
    // moves on to each beat.
    void Tick(int count = 1) {
        for (int i = 0; i < count; ++i) {
            m_now += CRootWin::kTickMs - m_now % CRootWin::kTickMs;
            m_win->OnTimer();
            Turn();
        }
    }
    // Time passes as the loop lives it: a beat (and its turn) on every beat
    // the clock passes, nothing in between.
    void Wait(uint32_t ms) {
        const uint32_t end = m_now + ms;
        while (end - m_now >= CRootWin::kTickMs - m_now % CRootWin::kTickMs) {
            Tick();
        }
        m_now = end;
    }
    void Tap(int x, int y) {
        m_win->DispatchMouse(kMousePressFirst, x, y);
        m_win->DispatchMouse(kMousePress, x, y);
        m_win->RunTurn();
        m_win->DispatchMouse(kMouseUp, x, y);
        Turn(2);
    }
    // Taps the middle of a widget.
    void TapOn(CWidget* widget) {
        ASSERT_NE(widget, nullptr);
        Tap(widget->GetAbsX() + widget->GetWidth() / 2,
            widget->GetAbsY() + widget->GetHeight() / 2);
    }
    void Paint() {
        m_win->Invalidate(nullptr);
        m_win->RunTurn();
    }
    // Taps what is on the screen now and lets slides and deferred actions
    // end. A screen still sliding in is waited for first, as the user waits
    // to see what to tap.
    void TapAndSettle(CWidget* widget, int ticks = 10) {
        for (int tick = 0; tick < 20 && m_win->IsSliding(); ++tick) {
            Tick();
        }
        Paint();
        TapOn(widget);
        Tick(ticks);
    }
    uint32_t Pixel(int x, int y) const {
        const CMemDC& buffer = m_win->GetBackBuffer();
        return buffer.GetPixel(x + m_win->GetSlideOffset(), y, false) & 0xFFFFFF;
    }
    testsupport::SurfaceView View() const {
        const CMemDC& buffer = m_win->GetBackBuffer();
        const uint8_t* first =
            buffer.GetBuffer() + m_win->GetSlideOffset() * buffer.GetBytesPerPixel();
        return testsupport::SurfaceView{m_win->GetWidth(), buffer.GetHeight(),
                                        buffer.GetBitsPerPixel(), buffer.GetStride(), first};
    }

    ::testing::AssertionResult MatchesGoldenPicture(const std::string& name) const {
        return testsupport::MatchesGolden("app", name, View());
    }

    // The first widget of class T (depth first, painting order) matching.
    template <class T>
    T* Find(const std::function<bool(T&)>& match = {}, CWidget* from = nullptr) {
        T* found = nullptr;
        Visit(from != nullptr ? *from : static_cast<CWidget&>(*m_win), [&](CWidget& w) {
            auto* t = dynamic_cast<T*>(&w);
            if (t != nullptr && (!match || match(*t))) {
                found = t;
                return true;
            }
            return false;
        });
        return found;
    }
    template <class T>
    int Count(const std::function<bool(T&)>& match = {}) {
        int count = 0;
        Visit(*m_win, [&](CWidget& w) {
            auto* t = dynamic_cast<T*>(&w);
            count += t != nullptr && (!match || match(*t)) ? 1 : 0;
            return false;
        });
        return count;
    }
    // The button whose caption is text.
    CButton* Button(const std::u16string& text, CWidget* from = nullptr) {
        return Find<CButton>(
            [&](CButton& b) {
                return std::u16string(b.GetText().GetText(), b.GetText().GetLength()) == text;
            },
            from);
    }
    // The button that shows only a skin picture (save, cancel) right on the
    // screen.
    CButton* PictureButton(CWidget* screen, int image) {
        CBmp* picture = CResourceStrorage::GetInstance(nullptr)->GetImage(image);
        return Find<CButton>(
            [&](CButton& b) { return b.GetParent() == screen && b.m_normalImage == picture; },
            screen);
    }
    // The account manager's button on the status bar.
    CButton* ManagerButton() {
        CBmp* picture =
            CResourceStrorage::GetInstance(nullptr)->GetImage(CStatusBar::kAccountManagerImage);
        return Find<CButton>([&](CButton& b) { return b.m_currentImage == picture; },
                             m_win->GetStatusBar());
    }
    // The entry of a menu whose caption is text; null without the menu or
    // the entry.
    static CButton* Item(const CMenuBar* menu, const std::u16string& text) {
        if (menu == nullptr) {
            return nullptr;
        }
        for (CButton* item : menu->m_buttons) {
            if (std::u16string(item->GetText().GetText(), item->GetText().GetLength()) == text) {
                return item;
            }
        }
        return nullptr;
    }

    std::unique_ptr<ProgramHome> m_home;
    std::unique_ptr<CMainWin> m_win;
    // The loop's clock, on a beat at the start.
    uint32_t m_now = 1000 * CRootWin::kTickMs;

private:
    static bool Visit(CWidget& from, const std::function<bool(CWidget&)>& visit) {
        if (visit(from)) {
            return true;
        }
        for (CWidget* child : from.GetChildren()) {
            if (Visit(*child, visit)) {
                return true;
            }
        }
        return false;
    }
};

inline std::u16string Text(const ZENTO_CString& text) {
    return std::u16string(text.GetText(), text.GetLength());
}
