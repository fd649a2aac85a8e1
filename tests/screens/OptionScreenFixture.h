#pragma once
// An option screen on a headless root, inside a stand-in for the main window
// that records the colour schemes it is asked to select, with the generated
// skin, the default font of the screen's scale and a real settings database
// in a fresh program folder.
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "imcore/storage/CHistoryStorage.h"
#include "imcore/storage/CSettingStorage.h"
#include "platform/Config.h"
#include "tests/support/ui/HeadlessRoot.h"
#include "ui/CCheckBoxWidget.h"
#include "ui/CLableWidget.h"
#include "ui/CPhisWidget.h"
#include "ui/CRootWin.h"
#include "ui/CTabSelectBox.h"
#include "ui/CTabWidget.h"
#include "ui/CTextFont.h"
#include "ui/ColorScheme.h"
#include "ui/LoadImageResources.h"

#include <gtest/gtest.h>

// The main window as the option screens see it: it holds the screens and,
// asked for a scheme by key colour, takes the blue record for the blue key
// and the black one otherwise and applies it to the whole tree.
class CRecordingMainWin : public CPhisWidget {
public:
    void SelectColorScheme(uint32_t key) override {
        m_selected.push_back(key);
        static_cast<CRootWin*>(GetParent())->UseColorScheme(&ColorSchemeForKey(key));
    }
    // Drops every screen left open, for the next case of a table.
    void CloseScreens() { CloseChildren(); }

    std::vector<uint32_t> m_selected;
};

class OptionScreenFixture : public ::testing::Test {
protected:
    explicit OptionScreenFixture(int scale = 1, uint32_t scheme = kBlueSchemeKey)
        : m_scale(scale), ui(240 * scale, 320 * scale) {
        // The tree is made and dropped while the skin and the font live.
        LoadSkin(scheme);
        m_font.height = 13 * scale;
        m_font.Create();
        m_scopedFont = std::make_unique<ScopedDefaultFont>(m_font);
        char pattern[] = "/tmp/velotak-options-XXXXXX";
        if (mkdtemp(pattern) != nullptr) {
            m_home = pattern;
        }
        platform::SetConfigOverride("HOME", m_home);
        ui.Root().UseColorScheme(&ColorSchemeForKey(scheme));
        m_window = new CRecordingMainWin;
        m_window->SetWidth(ui.Width());
        m_window->SetHeight(ui.Height());
        m_window->SetBackgroundMode(0);
        ui.Add(m_window);
    }

    ~OptionScreenFixture() override {
        ReleaseStores();
        platform::ClearConfigOverride("HOME");
        std::error_code ignored;
        std::filesystem::remove_all(m_home, ignored);
    }

    // As at shutdown: the stores go and the database file is closed.
    static void ReleaseStores() {
        CHistoryStorage::ReleaseInstance();
        CSettingStorage::ReleaseInstance();
    }

    static SettingsRecord Stored() { return CSettingStorage::GetInstance()->GetSettings(); }
    static void Store(const SettingsRecord& record) {
        CSettingStorage::GetInstance()->SaveSettings(record);
    }
    // What the file holds: read back by a store opened afresh.
    static SettingsRecord StoredInFile() {
        ReleaseStores();
        return Stored();
    }

    // The screen is shown, as the program shows it before the user can tap
    // it: a tap acts only on what was drawn under it.
    template <class Screen>
    Screen* Open(CWidget* parent = nullptr) {
        auto* screen = new Screen(m_scale);
        (parent != nullptr ? parent : m_window)->AddChild(screen);
        ui.Turn();
        return screen;
    }

    // The check box with this text, the choice row with this caption.
    CCheckBoxWidget* Check(const std::u16string& text, CWidget* from = nullptr) {
        return ui.Find<CCheckBoxWidget>(
            [&](CCheckBoxWidget& box) { return box.GetText().ToStdString() == text; }, from);
    }
    CTabSelectBox* Row(const std::u16string& caption, CWidget* from = nullptr) {
        return ui.Find<CTabSelectBox>(
            [&](CTabSelectBox& row) { return row.m_caption->GetText().ToStdString() == caption; },
            from);
    }
    // The text of the page a row shows.
    static std::u16string Shown(CTabSelectBox* row) {
        auto* label = dynamic_cast<CLableWidget*>(row->m_tabWidget->GetActivePage());
        return label != nullptr ? label->GetText().ToStdString() : std::u16string();
    }

    void TapCentre(CWidget* widget) {
        ui.Tap(widget->GetAbsX() + widget->GetWidth() / 2,
               widget->GetAbsY() + widget->GetHeight() / 2);
        ui.Turn();
    }
    void TapForward(CTabSelectBox* row) {
        TapCentre(row->m_forwardButton);
        ui.Tick(10);  // the page slide ends
    }
    // Taps a button by its text, then lets the deferred close and the
    // screen slide run to their end.
    void Press(const std::u16string& text, CWidget* from = nullptr) {
        CWidget* button = ui.FindByText(text, from);
        ASSERT_NE(button, nullptr) << std::string(text.begin(), text.end());
        TapCentre(button);
        ui.Tick(20);
    }
    // The Save and Cancel buttons have pictures, not texts: found by place.
    CButton* BottomButton(CWidget* screen, bool save) {
        CButton* found = nullptr;
        for (CWidget* child : screen->GetChildren()) {
            auto* button = dynamic_cast<CButton*>(child);
            if (button != nullptr && button->GetWidth() == 100 * m_scale &&
                button->GetX() == (save ? 10 : 130) * m_scale) {
                found = button;
            }
        }
        return found;
    }
    void Save(CWidget* screen) { Finish(BottomButton(screen, true)); }
    void Cancel(CWidget* screen) { Finish(BottomButton(screen, false)); }

private:
    struct SkinGuard {
        ~SkinGuard() { CResourceStrorage::DeleteInstance(); }
    };
    CResourceStrorageFactory m_factory;
    SkinGuard m_skinGuard;
    CTextFont m_font;
    std::unique_ptr<ScopedDefaultFont> m_scopedFont;
    std::string m_home;

protected:
    int m_scale;
    testsupport::HeadlessRoot ui;
    CRecordingMainWin* m_window = nullptr;

private:
    void Finish(CButton* button) {
        ASSERT_NE(button, nullptr);
        TapCentre(button);
        ui.Tick(20);
    }

    void LoadSkin(uint32_t scheme) {
        platform::SetConfigOverride("HOME",
                                    std::filesystem::path(VELOTAK_DATA_DIR).parent_path().string());
        CResourceStrorage::DeleteInstance();
        const std::vector<ImagePathEntry> table = BuildImagePathTable(scheme, m_scale);
        const int loaded = CResourceStrorage::GetInstance(&m_factory)
                               ->LoadImages(table.data(), static_cast<int>(table.size()));
        EXPECT_EQ(loaded, 0);
    }
};
