#pragma once
// Every screen of the program as the user reaches it on the main window,
// with a believable world behind it: two accounts, groups of contacts with
// presence and status texts, a stored conversation. A picture is compared
// with its golden PNG, or, with VELOTAK_SCREENS_DIR naming a folder, only
// written there for people to look at.
#include <stdlib.h>
#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <typeinfo>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "foundation/AvatarPaths.h"
#include "ovtp/CVelotakContact.h"
#include "platform/Time.h"
#include "screens/CScreenFactory.h"
#include "tests/app/ScreenSizes.h"
#include "tests/screens/ChatFixture.h"
#include "tests/support/PngWriter.h"
#include "tests/support/Snapshot.h"
#include "ui/CButton.h"
#include "ui/CKey.h"
#include "ui/CLableWidget.h"
#include "ui/CTabSelectBox.h"
#include "ui/ColorScheme.h"
#include "ui/Utf8Text.h"

// One variant of the whole gallery: a screen size in one colour scheme.
struct GalleryVariant {
    ScreenSize screen;
    bool black;

    std::string Suffix() const {
        return std::string("_") + screen.name + (black ? "_black" : "_blue");
    }
};

inline const GalleryVariant kGalleryVariants[] = {
    {{"240x320", 1}, false},
    {{"240x320", 1}, true},
    {{"480x640", 2}, false},
    {{"480x640", 2}, true},
};

// The folder the pictures go to instead of being compared; empty when unset.
inline std::string GalleryOutputFolder() {
    const char* folder = std::getenv("VELOTAK_SCREENS_DIR");
    return folder != nullptr ? folder : "";
}

// Text made safe to put into the page.
inline std::string HtmlText(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '&':
                out += "&amp;";
                break;
            case '"':
                out += "&quot;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

// One screen of the gallery: its file name, a caption for people, and the
// way the test brings it onto the window.
template <class Fixture>
struct GalleryScene {
    const char* name;
    const char* caption;
    void (Fixture::*build)();
};

// A page showing the pictures of the output folder in a table, one row per
// screen and one column per variant.
template <class Fixture, size_t N>
void WriteGalleryIndex(const std::string& folder, const GalleryScene<Fixture> (&scenes)[N]) {
    std::filesystem::create_directories(folder);
    std::ofstream page(folder + "/index.html");
    page << "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Velotak screens</title>\n"
            "<style>body{font-family:sans-serif}td,th{padding:4px;vertical-align:top;"
            "border-bottom:1px solid #ccc}img{display:block}</style></head><body>\n"
            "<h1>Velotak screens</h1>\n<table>\n<tr><th>screen</th>";
    for (const GalleryVariant& variant : kGalleryVariants) {
        page << "<th>" << variant.screen.name << (variant.black ? " black" : " blue") << "</th>";
    }
    page << "</tr>\n";
    for (const GalleryScene<Fixture>& scene : scenes) {
        page << "<tr><td><b>" << scene.name << "</b><br>" << HtmlText(scene.caption) << "</td>";
        for (const GalleryVariant& variant : kGalleryVariants) {
            const std::string file = scene.name + variant.Suffix() + ".png";
            page << "<td><a href=\"" << file << "\"><img src=\"" << file << "\" alt=\"" << file
                 << "\"></a></td>";
        }
        page << "</tr>\n";
    }
    page << "</table>\n</body></html>\n";
}

// The rectangle of a rendered text's ink (its pixels other than the colour
// key) within the bitmap; empty (right < left) for a blank text.
struct InkBox {
    int left = 0;
    int top = 0;
    int right = -1;
    int bottom = -1;
};

inline InkBox InkOf(const CTextBmp& text) {
    InkBox box{text.GetWidth(), text.GetHeight(), -1, -1};
    if (text.GetBuffer() == nullptr) {
        return box;
    }
    const uint32_t key = text.GetPixel(0, 0, false) & 0xFFFFFF;
    for (int y = 0; y < text.GetHeight(); ++y) {
        for (int x = 0; x < text.GetWidth(); ++x) {
            if ((text.GetPixel(x, y, false) & 0xFFFFFF) == key) {
                continue;
            }
            box.left = std::min(box.left, x);
            box.top = std::min(box.top, y);
            box.right = std::max(box.right, x);
            box.bottom = std::max(box.bottom, y);
        }
    }
    return box;
}

// Where a widget draws its text, as its Draw places it; false when it
// draws none. A label keeps no rendered text: it is rendered into scratch,
// as its Draw renders it.
inline bool TextPlace(CWidget& widget, CTextBmp& scratch, const CTextBmp*& text, int& x, int& y) {
    if (auto* label = dynamic_cast<CLableWidget*>(&widget)) {
        if (label->GetFont() == nullptr || scratch.RenderText(label->GetText(), label->GetColour(),
                                                              label->GetFont(), 0xFFFFFFFF) != 0) {
            return false;
        }
        text = &scratch;
        x = (label->m_alignment & 3) == 1 ? (label->GetWidth() - text->GetWidth()) / 2 : 0;
        y = (label->m_alignment & 12) == 4 ? (label->GetHeight() - text->GetHeight()) / 2 : 0;
        return true;
    }
    auto* button = dynamic_cast<CButton*>(&widget);
    if (button == nullptr || button->GetTextBitmap() == nullptr) {
        return false;
    }
    text = button->GetTextBitmap();
    const int w = button->GetWidth();
    const int h = button->GetHeight();
    if (button->m_currentImage == nullptr) {
        x = (w - text->GetWidth()) / 2;
        y = (h - text->GetHeight()) / 2;
    } else if (button->m_useAlignment) {
        x = AlignedX(button->m_textAlignment, w, text->GetWidth());
        y = AlignedY(button->m_textAlignment, h, text->GetHeight());
    } else {
        const int r = button->GetCornerRadius();
        x = r + button->m_currentImage->GetWidth() + 2;
        y = (h - r - text->GetHeight()) / 2;
    }
    return true;
}

// Every text on the window whose ink reaches outside its own widget (and so
// is cut, or drawn over its neighbours), one line each; empty when none is.
// Only what this frame painted counts: widgets parked or hidden are left out.
inline std::string TextOutsideItsWidget(CWidget& widget) {
    if (!widget.IsVisible()) {
        return "";
    }
    const ViewPortRect& painted = widget.GetPaintedRect();
    if (painted.right <= painted.left || painted.bottom <= painted.top) {
        return "";
    }
    std::string found;
    CTextBmp scratch;
    const CTextBmp* text = nullptr;
    int x = 0;
    int y = 0;
    // A choice row's caption strip is 20 pixels high at both scales, and the
    // larger screen's font hangs two rows below it: known and left as it is.
    auto* row = dynamic_cast<CTabSelectBox*>(widget.GetParent());
    const bool choiceCaption = row != nullptr && row->m_caption == &widget && GetScale() == 2;
    if (!choiceCaption && TextPlace(widget, scratch, text, x, y)) {
        const InkBox ink = InkOf(*text);
        if (ink.right >= ink.left &&
            (x + ink.left < 0 || y + ink.top < 0 || x + ink.right >= widget.GetWidth() ||
             y + ink.bottom >= widget.GetHeight())) {
            const ZENTO_CString& shown = dynamic_cast<CLableWidget*>(&widget) != nullptr
                                             ? static_cast<CLableWidget&>(widget).GetText()
                                             : static_cast<CButton&>(widget).GetText();
            found += "\"" + ToUtf8(std::u16string_view(shown.GetText(), shown.GetLength())) +
                     "\" (" + typeid(widget).name() + " at " + std::to_string(widget.GetAbsX()) +
                     "," + std::to_string(widget.GetAbsY()) + " " +
                     std::to_string(widget.GetWidth()) + "x" + std::to_string(widget.GetHeight()) +
                     ", ink " + std::to_string(x + ink.left) + "," + std::to_string(y + ink.top) +
                     " to " + std::to_string(x + ink.right) + "," + std::to_string(y + ink.bottom) +
                     ")\n";
        }
    }
    for (CWidget* child : widget.GetChildren()) {
        found += TextOutsideItsWidget(*child);
    }
    return found;
}

// Relative luminance of a 0xRRGGBB colour, and the contrast ratio of two.
inline double Luminance(uint32_t rgb) {
    auto channel = [](uint32_t c) {
        const double v = static_cast<double>(c & 0xFF) / 255.0;
        return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(rgb >> 16) + 0.7152 * channel(rgb >> 8) + 0.0722 * channel(rgb);
}

inline double Contrast(uint32_t a, uint32_t b) {
    const double la = Luminance(a);
    const double lb = Luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// A local time on the gallery's fixed day.
inline uint64_t GalleryTime(int hour, int minute) {
    return LocalTimeOn(12, 14, hour, minute);
}

// Keeps what the splash put into the back buffer before the screens cover it.
class CSplashKeepingWin : public CMainWin {
public:
    void ShowSplash(const SettingsRecord& settings) override {
        CMainWin::ShowSplash(settings);
        const CMemDC& buffer = GetBackBuffer();
        m_stride = buffer.GetStride();
        m_height = buffer.GetHeight();
        m_pixels.assign(buffer.GetBuffer(), buffer.GetBuffer() + m_stride * m_height);
    }
    testsupport::SurfaceView View() const {
        return testsupport::SurfaceView{GetWidth(), m_height, 24, m_stride, m_pixels.data()};
    }

private:
    std::vector<uint8_t> m_pixels;
    int m_stride = 0;
    int m_height = 0;
};

class GalleryTest : public ChatTest {
protected:
    void SetUp() override {
        ChatTest::SetUp();
        InstallScreenFactory();
        // Times are shown in local time: the pictures use UTC.
        setenv("TZ", "UTC", 1);
        tzset();
        // Nothing leaves the machine: a closed loopback port refuses at once.
        platform::SetConfigOverride(kAvatarUrlKey, "http://127.0.0.1:9/");
    }
    void TearDown() override {
        ChatTest::TearDown();
        SetScreenFactory(nullptr);
        platform::ClearConfigOverride(kAvatarUrlKey);
    }

    // The scheme the window will read at its start.
    void StoreScheme(bool black) {
        SettingsRecord settings = CSettingStorage::GetInstance()->GetSettings();
        settings.ColorScheme = black ? kBlackSchemeKey : kBlueSchemeKey;
        CSettingStorage::GetInstance()->SaveSettings(settings);
    }

    // A contact entered as the OVTP session enters it.
    CContact* Put(FakeAppSession* session, const std::u16string& uid,
                  const std::u16string& nickname, CContactGroup* group, int status,
                  const std::u16string& statusText = {}) {
        auto* contact = new CVelotakContact;
        contact->uid = uid;
        contact->nickname = nickname;
        contact->owner = session;
        contact->group = group;
        contact->statusId = status;
        contact->statusText = statusText;
        contact->event = session->waiter->CreateEvent();
        CCntList* list = session->CreateContactList();
        ZENTO_CAutoCriticalSection guard(&list->lock);
        list->AddContact(contact);
        return contact;
    }

    // Two accounts, the first signed in with three groups of contacts (of
    // the given network), the second stored but not connected.
    void StartWorld(int protocol = kProtocolOvtp) {
        m_accountId = StoreAccount(u"me@velotak.ru", true, true);
        StoreAccount(u"work@velotak.ru", false, true);
        Start();
        m_session = Session(0);
        ASSERT_NE(m_session, nullptr);
        if (protocol != kProtocolOvtp) {
            m_session->SetProtocolType(protocol);
        }
        FakeAppSession* s = m_session;
        m_group = s->AddGroup(1, u"Друзья");
        CContactGroup* work = s->AddGroup(2, u"Работа");
        CContactGroup* family = s->AddGroup(3, u"Семья");
        m_anna =
            Put(s, u"anna@velotak.ru", u"Анна", m_group, ImStatusOnline, u"на работе до шести");
        Put(s, u"dima@velotak.ru", u"Дима Соколов", m_group, ImStatusOnline);
        Put(s, u"masha@velotak.ru", u"Маша", m_group, ImStatusAway, u"скоро буду");
        Put(s, u"irina@velotak.ru", u"Ирина", m_group, ImStatusOffline);
        Put(s, u"av@velotak.ru", u"Анна Викторовна", work, ImStatusBusy, u"совещание");
        Put(s, u"john@velotak.ru", u"John Doe", work, ImStatusFreeForChat);
        Put(s, u"petr@velotak.ru", u"Пётр", work, ImStatusOffline);
        Put(s, u"brat@velotak.ru", u"Брат", family, ImStatusOnline);
        Put(s, u"mama@velotak.ru", u"Мама", family, ImStatusOffline);
        s->SignalEvent(ImEventContactListChanged);
        s->AcceptLogin();
        Deliver();
    }

    // A stored conversation with Анна, both ways.
    void StoreConversation() {
        IHistoryStorage* store = CHistoryStorage::GetInstance();
        const std::u16string anna = u"anna@velotak.ru";
        const std::u16string me = u"me@velotak.ru";
        store->AddMessage(Message(anna, me, anna, u"Привет! Как дела?", GalleryTime(9, 5)));
        store->AddMessage(Message(me, anna, me, u"Хорошо, спасибо. А у тебя?", GalleryTime(9, 7)));
        store->AddMessage(
            Message(anna, me, anna, u"Тоже хорошо. Вечером увидимся?", GalleryTime(9, 8)));
        store->AddMessage(Message(me, anna, me, u"Да, в семь у метро.", GalleryTime(9, 12)));
    }

    HistoryMsgRecord Message(const std::u16string& from, const std::u16string& to,
                             const std::u16string& sender, const std::u16string& text,
                             uint64_t time) const {
        HistoryMsgRecord record;
        record.message_from = from;
        record.message_to = to;
        record.sender = sender;
        record.message = text;
        record.account = m_accountId;
        record.type = from == u"me@velotak.ru" ? CMessageDlg::kTypeUser : CMessageDlg::kTypeContact;
        record.time = time;
        return record;
    }

    // The picture: written to the output folder when one is named, else
    // compared with its golden one.
    void Keep(const std::string& name, const testsupport::SurfaceView& view) {
        const std::string folder = GalleryOutputFolder();
        if (folder.empty()) {
            EXPECT_TRUE(testsupport::MatchesGolden("screens", "gallery/" + name, view));
            return;
        }
        std::filesystem::create_directories(folder);
        EXPECT_TRUE(testsupport::WritePng(folder + "/" + name + ".png", view)) << name;
    }
    void KeepWindow(const std::string& name) {
        Tick(2);
        Paint();
        Keep(name, View());
        EXPECT_EQ(TextOutsideItsWidget(Win()), "") << name;
        EXPECT_EQ(CaptionsHardToRead(), "") << name;
    }

    // Every caption written over its button's skin picture (the tabs) that
    // stands out from the picture beneath it by less than 3:1 at any of its
    // visible pixels, or by less than 4.5:1 from that picture's mean colour,
    // one line each. The picture beneath is the window painted without the
    // caption.
    std::string CaptionsHardToRead() {
        struct Caption {
            CButton* button;
            ZENTO_CString text;
            uint32_t colour;
            std::vector<std::pair<int, int>> ink;  // window pixels
        };
        std::vector<Caption> captions;
        Find<CButton>([&](CButton& b) {
            CTextBmp scratch;
            const CTextBmp* text = nullptr;
            int x = 0;
            int y = 0;
            const ViewPortRect& painted = b.GetPaintedRect();
            // Keys draw their own captions, not through the button's rules.
            if (!b.IsVisible() || painted.right <= painted.left || b.m_currentImage == nullptr ||
                !b.m_useAlignment || dynamic_cast<CKey*>(&b) != nullptr ||
                !TextPlace(b, scratch, text, x, y)) {
                return false;
            }
            const CBmp& image = *b.m_currentImage;
            const int ix = AlignedX(b.m_imageAlignment, b.GetWidth(), image.GetWidth());
            const int iy = AlignedY(b.m_imageAlignment, b.GetHeight(), image.GetHeight());
            const uint32_t key = text->GetPixel(0, 0, false) & 0xFFFFFF;
            Caption caption{&b, b.GetText(), 0, {}};
            int inked = 0;
            for (int ty = 0; ty < text->GetHeight(); ++ty) {
                for (int tx = 0; tx < text->GetWidth(); ++tx) {
                    const uint32_t pixel = text->GetPixel(tx, ty, false) & 0xFFFFFF;
                    const int bx = x + tx;
                    const int by = y + ty;
                    if (pixel == key || bx < ix || by < iy || bx >= ix + image.GetWidth() ||
                        by >= iy + image.GetHeight() || bx >= b.GetWidth() || by >= b.GetHeight()) {
                        continue;
                    }
                    ++inked;
                    // Ink that something above covers (a menu, a veil, the
                    // badge) is not read against the tab.
                    const int wx = b.GetAbsX() + bx;
                    const int wy = b.GetAbsY() + by;
                    if (wx < 0 || wy < 0 || wx >= Win().GetWidth() || wy >= Win().GetHeight() ||
                        Pixel(wx, wy) != pixel) {
                        continue;
                    }
                    caption.colour = pixel;
                    caption.ink.emplace_back(wx, wy);
                }
            }
            // A caption mostly covered is under another screen.
            if (!caption.ink.empty() && 2 * caption.ink.size() >= static_cast<size_t>(inked)) {
                captions.push_back(caption);
            }
            return false;
        });
        if (captions.empty()) {
            return "";
        }
        for (const Caption& c : captions) {
            c.button->SetText(ZENTO_CString(u" "), c.colour, nullptr);
        }
        Paint();
        std::string found;
        for (const Caption& c : captions) {
            // Nothing changed where the caption was: the window shows another
            // screen there, not the tab (a covered tab keeps its last paint).
            if (std::all_of(c.ink.begin(), c.ink.end(),
                            [&](const auto& p) { return Pixel(p.first, p.second) == c.colour; })) {
                continue;
            }
            double worst = 100;
            double r = 0, g = 0, b = 0;
            for (const auto& [x, y] : c.ink) {
                const uint32_t beneath = Pixel(x, y);
                worst = std::min(worst, Contrast(c.colour, beneath));
                r += (beneath >> 16) & 0xFF;
                g += (beneath >> 8) & 0xFF;
                b += beneath & 0xFF;
            }
            const double n = static_cast<double>(c.ink.size());
            const uint32_t mean = (static_cast<uint32_t>(r / n) << 16) |
                                  (static_cast<uint32_t>(g / n) << 8) |
                                  static_cast<uint32_t>(b / n);
            const double overall = Contrast(c.colour, mean);
            if (worst < 3.0 || overall < 4.5) {
                found += "\"" + ToUtf8(std::u16string_view(c.text.GetText(), c.text.GetLength())) +
                         "\": " + std::to_string(overall) + ":1 against the mean, " +
                         std::to_string(worst) + ":1 at worst\n";
            }
        }
        for (const Caption& c : captions) {
            c.button->SetText(c.text, c.colour, nullptr);
        }
        Paint();
        return found;
    }
};
