// Each option screen's controls against the settings fields: what a stored
// value shows, and what a Save stores from what the control shows.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tests/screens/OptionScreens.h"
#include "ui/CKeyboardWidget.h"
#include "ui/CRtfEdit.h"
#include "ui/CShowWidgetButton.h"

namespace {

using SettingsFlag = bool SettingsRecord::*;

// Ties one check box, named by its screen and exact caption, to one flag of the settings. The
// pointer to member lets a single loop set and flip whichever flag the row names.
struct FlagRow {
    OptScreen screen;
    const char16_t* text;
    SettingsFlag field;
};

// A new check box needs only a row here. The caption has to match the text on the screen exactly,
// because the box is looked up by it.
const FlagRow kFlagRows[] = {
    {OptScreen::General, u"Сохранять историю переписки", &SettingsRecord::fSaveHistory},
    {OptScreen::General, u"Загружать аватары", &SettingsRecord::fLoadAvatar},
    {OptScreen::Connection, u"Нужна авторизация", &SettingsRecord::fProxyRequestAuthorize},
    {OptScreen::CntList, u"Показывать аватар", &SettingsRecord::fShowAvatar},
    {OptScreen::CntList, u"Показывать блогостатус", &SettingsRecord::fShowBlogStatus},
    {OptScreen::CntList, u"Показывать только онлайн", &SettingsRecord::fShowOnlineOnly},
    {OptScreen::Groups, u"Использовать группы", &SettingsRecord::fShowGroups},
    {OptScreen::Groups, u"Показывать пустые", &SettingsRecord::fShowEmptyGroup},
    {OptScreen::Groups, u"Сворачивать группы при старте", &SettingsRecord::fCollapseGroup},
    {OptScreen::Groups, u"Объединять группы", &SettingsRecord::fCombineGroup},
    {OptScreen::Notify, u"Вибро", &SettingsRecord::fUseVibro},
    {OptScreen::Notify, u"Звуки", &SettingsRecord::fSoundOn},
    {OptScreen::Popup, u"Микроблоги", &SettingsRecord::fPopupMicroblog},
    {OptScreen::Popup, u"Показывать в списке контактов", &SettingsRecord::fPopupCntList},
    {OptScreen::Popup, u"Показывать в окне чата", &SettingsRecord::fPopupChat},
    {OptScreen::Popup, u"Показывать в других приложениях", &SettingsRecord::fPopupOutOvtp},
};

// For traces: the code units as bytes are enough to tell the rows apart.
std::string Utf8(const std::u16string& text) {
    std::string out;
    for (char16_t ch : text) {
        out += ch < 0x80 ? static_cast<char>(ch) : '?';
    }
    return out + "/" + std::to_string(text.size());
}

using OptionMappingTest = OptionScreenTest;

// Shown as stored; one tap and Save store the other state and nothing else.
TEST_F(OptionMappingTest, CheckBoxesShowAndStoreTheirFlag) {
    // Both stored states are tried for each flag, so a box that ignored the stored value would
    // fail in one of them.
    for (const FlagRow& row : kFlagRows) {
        for (bool stored : {false, true}) {
            SCOPED_TRACE(Utf8(row.text) + (stored ? " ticked" : " clear"));
            // The record starts from the defaults and differs from them at most in the flag under
            // test.
            SettingsRecord before;
            before.*row.field = stored;
            Store(before);
            CWidget* screen = OpenScreen(row.screen);
            CCheckBoxWidget* box = Check(row.text, screen);
            ASSERT_NE(box, nullptr);
            EXPECT_EQ(box->IsChecked(), stored);

            TapCentre(box);
            Save(screen);
            // The expectation is the old record with this one flag inverted. Comparing whole
            // records also catches a Save that touches some other field.
            SettingsRecord expected = before;
            expected.*row.field = !stored;
            EXPECT_EQ(StoredInFile(), expected);
            m_window->CloseScreens();
        }
    }
}

// Reads from left to right as a story: {3, u"HTTP-proxy", 1, 4} stores 3, expects the row to show
// HTTP-proxy, taps forward once, saves and expects 4 in the file.
struct ChoiceCase {
    // 64 bits wide because the cases hold negative values such as -1 as well as colour keys such
    // as 0xFF195CAC, which is above the largest 32-bit signed value.
    int64_t stored;  // written into the field before the screen opens
    const char16_t* shown;
    // With 0 taps the Save stores the page the row showed on opening, which need not equal the
    // stored value.
    int forwardTaps;
    int64_t saved;
};

// One choice row with its cases. The setter hides the type of the settings field, so fields of
// different types can share one vector and one test loop.
struct ChoiceRow {
    OptScreen screen;
    const char16_t* caption;
    std::function<void(SettingsRecord&, int64_t)> set;
    std::function<int64_t(const SettingsRecord&)> get;
    std::vector<ChoiceCase> cases;
};

// T is deduced from the member pointer, and the setter casts the 64-bit case value to it. The
// lambdas copy the pointer, so they stay valid after this function returns. The two-argument Row
// called in the tests is a different function, which finds the control on a screen.
template <class T>
ChoiceRow Row(OptScreen screen, const char16_t* caption, T SettingsRecord::*field,
              std::vector<ChoiceCase> cases) {
    return {screen, caption,
            [field](SettingsRecord& r, int64_t v) { r.*field = static_cast<T>(v); },
            [field](const SettingsRecord& r) { return static_cast<int64_t>(r.*field); }, cases};
}

// A value outside a row's pages is shown by the row's wrapping rule (below 0
// the last page, past the end the first), and a Save stores the page shown.
std::vector<ChoiceRow> ChoiceRows() {
    // The last cases of each row leave the valid range. The proxy row has pages 0 to 4, so -1
    // shows page 4, while 5 shows page 0 and one tap then stores 1. Animation is stored from 1 to
    // 3, so 0 falls before its first page and saves as 3, and 4 saves as 1. An unknown colour key
    // shows the blue scheme and is saved as the blue key.
    std::vector<ChoiceRow> rows = {
        Row(OptScreen::General, u"Клавиатура", &SettingsRecord::ScreenKeyboard,
            {{0, u"Йцукен", 0, 0},
             {2, u"Системная", 0, 2},
             {1, u"T9", 1, 2},
             {2, u"Системная", 1, 0},
             {3, u"Йцукен", 0, 0}}),
        Row(OptScreen::Connection, u"Тип прокси сервера", &SettingsRecord::ProxyType,
            {{0, u"Нет", 0, 0},
             {3, u"HTTP-proxy", 1, 4},
             {4, u"HTTPS-proxy", 0, 4},
             {-1, u"HTTPS-proxy", 0, 4},
             {5, u"Нет", 1, 1}}),
        Row(OptScreen::Interface, u"Цветовая схема", &SettingsRecord::ColorScheme,
            {{0xFF195CAC, u"Синяя", 0, 0xFF195CAC},
             {0xFF808080, u"Черная", 0, 0xFF808080},
             {0xFF195CAC, u"Синяя", 1, 0xFF808080},
             {0xFF123456, u"Синяя", 0, 0xFF195CAC}}),
        Row(OptScreen::Interface, u"Анимация", &SettingsRecord::AnimationK,
            {{3, u"Быстро", 0, 3},
             {1, u"Медленно", 1, 2},
             {0, u"Быстро", 0, 3},
             {4, u"Медленно", 0, 1}}),
        Row(OptScreen::CntList, u"Размер аватара", &SettingsRecord::AvatarSize,
            {{0, u"45x45", 0, 0}, {1, u"30x30", 0, 1}, {0, u"45x45", 1, 1}, {2, u"45x45", 0, 0}}),
    };
    // The five volumes have the same field type and the same four levels, 0 to 3, so one set of
    // cases serves them all.
    const std::pair<const char16_t*, int32_t SettingsRecord::*> volumes[] = {
        {u"Общая", &SettingsRecord::SoundVolumeGeneral},
        {u"Новое сообщение", &SettingsRecord::SoundVolumeNewMessage},
        {u"Исходящее сообщение", &SettingsRecord::SoundVolumeOutgoingMessage},
        {u"Выход в онлайн", &SettingsRecord::SoundVolumeOnlineStatus},
        {u"Выход в оффлайн", &SettingsRecord::SoundVolumeOfflineStatus},
    };
    // From the last level, 3, one tap forward wraps to 0. Stored values 4 and -1 wrap the same
    // way, to 0 and 3.
    for (const auto& [caption, field] : volumes) {
        rows.push_back(Row(OptScreen::Volume, caption, field,
                           {{3, u"Громко", 0, 3},
                            {3, u"Громко", 1, 0},
                            {1, u"Тихо", 1, 2},
                            {4, u"Выключен", 0, 0},
                            {-1, u"Громко", 0, 3}}));
    }
    return rows;
}

// Every choice row of every option screen, each case on the screen opened
// anew from a stored file and saved to it: over a hundred screens drawn and
// saved, 10-15 s under ASan.
TEST_F(OptionMappingTest, ChoiceRowsShowAndStoreTheirValue) {
    for (const ChoiceRow& row : ChoiceRows()) {
        for (const ChoiceCase& c : row.cases) {
            SCOPED_TRACE(Utf8(row.caption) + " stored " + std::to_string(c.stored) + ", " +
                         std::to_string(c.forwardTaps) + " taps");
            SettingsRecord before;
            row.set(before, c.stored);
            // The value goes straight into the store, past the controls, which is how a number
            // that no page stands for can reach the screen.
            Store(before);
            CWidget* screen = OpenScreen(row.screen);
            CTabSelectBox* box = Row(row.caption, screen);
            ASSERT_NE(box, nullptr);
            ui.Tick(10);
            EXPECT_EQ(Utf8(Shown(box)), Utf8(c.shown));

            for (int i = 0; i < c.forwardTaps; ++i) {
                TapForward(box);
            }
            Save(screen);
            // Built from the saved value, not the stored one: a proxy type of -1 is expected back
            // as 4 even though nobody tapped the row.
            SettingsRecord expected = before;
            row.set(expected, c.saved);
            // Every save of the interface screen turns alpha on.
            expected.fUseAlpha = true;
            EXPECT_EQ(StoredInFile(), expected);
            m_window->CloseScreens();
        }
    }
}

// One text typed into one box of the connection screen, with the change it should make to the
// settings.
struct TextRow {
    int box;  // server, port, login, password in building order
    const char16_t* typed;
    // Applied to a copy of the record stored beforehand, so that fields it leaves alone must come
    // through the Save unchanged.
    std::function<void(SettingsRecord&)> expect;
};

// Typed into an emptied box and saved.
TEST_F(OptionMappingTest, ConnectionTextBoxesStoreWhatIsTyped) {
    // The port rows fix how text becomes a number: leading blanks are skipped, a minus sign is
    // accepted, reading stops at the first character that is not a digit, and text without a
    // leading number gives 0. 4294967376 is 2^32 + 80, so wrapping round would store 80 where the
    // limit 2147483647 is expected. The lowest value is written as -2147483647 - 1 because
    // 2147483648 does not fit an int literal.
    const TextRow rows[] = {
        {0, u"proxy.example.org", [](SettingsRecord& r) { r.ProxyAddress = u"proxy.example.org"; }},
        {1, u"8080", [](SettingsRecord& r) { r.ProxyPort = 8080; }},
        {1, u"80abc", [](SettingsRecord& r) { r.ProxyPort = 80; }},
        {1, u"", [](SettingsRecord& r) { r.ProxyPort = 0; }},
        {1, u"abc", [](SettingsRecord& r) { r.ProxyPort = 0; }},
        {1, u"  -12x", [](SettingsRecord& r) { r.ProxyPort = -12; }},
        // A long run of digits stops at the field's limit, not wrapped round.
        {1, u"99999999999999999999", [](SettingsRecord& r) { r.ProxyPort = 2147483647; }},
        {1, u"-99999999999999999999", [](SettingsRecord& r) { r.ProxyPort = -2147483647 - 1; }},
        {1, u"4294967376", [](SettingsRecord& r) { r.ProxyPort = 2147483647; }},
        {2, u"пользователь", [](SettingsRecord& r) { r.ProxyUser = u"пользователь"; }},
        {3, u"Пароль 42", [](SettingsRecord& r) { r.ProxyPassword = u"Пароль 42"; }},
    };
    for (const TextRow& row : rows) {
        SCOPED_TRACE(Utf8(row.typed));
        const SettingsRecord before;
        Store(before);
        CWidget* screen = OpenScreen(OptScreen::Connection);
        std::vector<CRtfEdit*> boxes;
        ui.Find<CRtfEdit>(
            [&](CRtfEdit& box) {
                // Returning false tells Find to go on, so the visitor sees every text box and the
                // vector keeps the order in which they were found.
                boxes.push_back(&box);
                return false;
            },
            screen);
        // Must hold before the vector is indexed. A box added to or removed from the screen would
        // also shift the numbers used in the table above.
        ASSERT_EQ(boxes.size(), 4u);
        CRtfEdit* box = boxes[row.box];
        // Emptied first, so that the result depends on the typed text alone and not on what the
        // box showed from the stored settings.
        box->SetText(u"");
        box->SetFocus();
        ui.Type(row.typed);
        Save(screen);
        SettingsRecord expected = before;
        row.expect(expected);
        EXPECT_EQ(StoredInFile(), expected);
        m_window->CloseScreens();
    }
}

// The password box shows only its mask; Save stores what was typed.
TEST_F(OptionMappingTest, ProxyPasswordShowsItsMaskAndStoresTheTypedText) {
    CWidget* screen = OpenScreen(OptScreen::Connection);
    CRtfEdit* password = nullptr;
    ui.Find<CRtfEdit>(
        [&](CRtfEdit& box) {
            // The search never stops early, so the pointer ends up at the last box found, which is
            // the password.
            password = &box;
            return false;
        },
        screen);
    ASSERT_NE(password, nullptr);
    EXPECT_EQ(password->GetPasswordChar(), u'*');
    password->SetFocus();
    ui.Type(u"tajna");
    // Masked, every character takes the width of one '*' (unmasked, "j" and
    // "a" would differ).
    std::vector<int> widths;
    // Walks the box's laid-out lines and keeps the widths of the text chunks only, leaving out
    // chunks of other kinds.
    for (const CRtfEdit::RtfParagraph& line : password->GetLines().paragraphs) {
        for (const CRtfEdit::CChunk* chunk : line.chunks) {
            if (chunk->GetKind() == CRtfEdit::ChunkText) {
                widths.push_back(chunk->GetWidth());
            }
        }
    }
    // The five letters of "tajna" must give five text chunks. Checking the count first also makes
    // sure that widths[0] exists in the next comparison.
    ASSERT_EQ(widths.size(), 5u);
    EXPECT_EQ(widths, std::vector<int>(5, widths[0]));
    Save(screen);
    // The mask affects the display only: the settings receive the letters, not asterisks.
    EXPECT_EQ(StoredInFile().ProxyPassword, u"tajna");
}

TEST_F(OptionMappingTest, ConnectionScreenShowsTheStoredProxy) {
    SettingsRecord stored;
    stored.ProxyType = 2;
    stored.ProxyAddress = u"socks.local";
    stored.ProxyPort = 1080;
    stored.fProxyRequestAuthorize = true;
    stored.ProxyUser = u"me";
    stored.ProxyPassword = u"secret";
    Store(stored);
    CWidget* screen = OpenScreen(OptScreen::Connection);
    std::vector<std::u16string> texts;
    ui.Find<CRtfEdit>(
        [&](CRtfEdit& box) {
            // For the password box this is the real text, not the mask, which is why "secret" is
            // expected below.
            texts.push_back(box.GetText().ToStdString());
            return false;
        },
        screen);
    EXPECT_EQ(texts, (std::vector<std::u16string>{u"socks.local", u"1080", u"me", u"secret"}));
    EXPECT_EQ(Shown(Row(u"Тип прокси сервера", screen)), u"SOCKS 5");
    EXPECT_TRUE(Check(u"Нужна авторизация", screen)->IsChecked());

    // Saved untouched, the record is what it was.
    Save(screen);
    // The port goes from the number 1080 to text and back to a number here, so this also checks
    // that showing and saving are inverse steps.
    EXPECT_EQ(StoredInFile(), stored);
}

}  // namespace

namespace {

using OptionDefaultsTest = OptionScreenTest;

// What one screen should show: each check box caption with its tick, and each choice row caption
// with the text of its current page.
struct DefaultShown {
    OptScreen screen;
    std::vector<std::pair<std::u16string, bool>> checks;
    std::vector<std::pair<std::u16string, std::u16string>> rows;
};

// A fresh database file: every screen shows the default settings.
TEST_F(OptionDefaultsTest, FirstStartShowsTheDefaults) {
    const DefaultShown screens[] = {
        {OptScreen::General,
         {{u"Сохранять историю переписки", true}, {u"Загружать аватары", true}},
         {{u"Клавиатура", u"Йцукен"}}},
        {OptScreen::Connection, {{u"Нужна авторизация", false}}, {{u"Тип прокси сервера", u"Нет"}}},
        {OptScreen::Interface, {}, {{u"Цветовая схема", u"Синяя"}, {u"Анимация", u"Быстро"}}},
        {OptScreen::CntList,
         {{u"Показывать аватар", true},
          {u"Показывать блогостатус", true},
          {u"Показывать только онлайн", false}},
         {{u"Размер аватара", u"45x45"}}},
        {OptScreen::Groups,
         {{u"Использовать группы", true},
          {u"Показывать пустые", true},
          {u"Сворачивать группы при старте", false},
          {u"Объединять группы", false}},
         {}},
        {OptScreen::Notify, {{u"Вибро", true}, {u"Звуки", true}}, {}},
        {OptScreen::Volume,
         {},
         {{u"Общая", u"Громко"},
          {u"Новое сообщение", u"Громко"},
          {u"Исходящее сообщение", u"Громко"},
          {u"Выход в онлайн", u"Громко"},
          {u"Выход в оффлайн", u"Громко"}}},
        {OptScreen::Popup,
         {{u"Микроблоги", true},
          {u"Показывать в списке контактов", true},
          {u"Показывать в окне чата", true},
          {u"Показывать в других приложениях", true}},
         {}},
    };
    for (const DefaultShown& d : screens) {
        SCOPED_TRACE(static_cast<int>(d.screen));
        CWidget* screen = OpenScreen(d.screen);
        ui.Tick(10);
        for (const auto& [text, ticked] : d.checks) {
            CCheckBoxWidget* box = Check(text, screen);
            // The trace names only the screen, so the message adds the caption to tell which
            // control was missing.
            ASSERT_NE(box, nullptr) << Utf8(text);
            EXPECT_EQ(box->IsChecked(), ticked) << Utf8(text);
        }
        for (const auto& [caption, shown] : d.rows) {
            CTabSelectBox* row = Row(caption, screen);
            ASSERT_NE(row, nullptr) << Utf8(caption);
            EXPECT_EQ(Shown(row), shown) << Utf8(caption);
        }
        m_window->CloseScreens();
    }
    // Each screen was closed without a Save, so the file must still read back as a default record.
    EXPECT_EQ(StoredInFile(), SettingsRecord());
}

class OptionLargeScreenTest : public OptionScreenTest {
protected:
    // The test framework builds a fixture without arguments, so the scale of 2 has to be fixed in
    // a default constructor.
    OptionLargeScreenTest() : OptionScreenTest(2) {}
};

// The avatar sizes are named by the sizes of the large screen.
TEST_F(OptionLargeScreenTest, AvatarSizesOfTheLargeScreen) {
    SettingsRecord stored;
    // The field holds a page number, not pixels: 1 is shown as 30x30 on the small screen and as
    // 60x60 here.
    stored.AvatarSize = 1;
    Store(stored);
    CWidget* screen = OpenScreen(OptScreen::CntList);
    CTabSelectBox* row = Row(u"Размер аватара", screen);
    ui.Tick(10);
    EXPECT_EQ(Shown(row), u"60x60");
    // Page 1 is the last of the two, so a tap forward wraps to page 0, shown as 90x90 and saved as
    // 0.
    TapForward(row);
    EXPECT_EQ(Shown(row), u"90x90");
    Save(screen);
    EXPECT_EQ(StoredInFile().AvatarSize, 0);
}

}  // namespace

namespace {

using OptionKeyboardTest = OptionScreenTest;

// The on-screen keyboard types into the tapped box and never takes the
// focus; its toggle hides it and shows it again.
TEST_F(OptionKeyboardTest, KeysTypeIntoTheTappedBox) {
    CWidget* screen = OpenScreen(OptScreen::Connection);
    // An empty condition accepts the first box found, which is the server address.
    CRtfEdit* server = ui.Find<CRtfEdit>({}, screen);
    ASSERT_NE(server, nullptr);
    TapCentre(server);
    // The keys are found by their captions. If a tap on a key moved the focus away from the server
    // box, the letters would not all arrive there.
    for (const char16_t* key : {u"к", u"о", u"т"}) {
        CWidget* button = ui.FindByText(key, screen);
        ASSERT_NE(button, nullptr);
        TapCentre(button);
    }
    auto* keyboard = ui.Find<CKeyboardWidget>({}, screen);
    auto* toggle = ui.Find<CShowWidgetButton>({}, screen);
    ASSERT_NE(toggle, nullptr);
    TapCentre(toggle);
    EXPECT_FALSE(keyboard->IsVisible());
    TapCentre(toggle);
    EXPECT_TRUE(keyboard->IsVisible());

    Save(screen);
    // Checked after the keyboard was hidden and shown again, so toggling it must not disturb the
    // typed text either.
    EXPECT_EQ(StoredInFile().ProxyAddress, u"кот");
}

}  // namespace
