// The contact list of 1,000 contacts in ten groups on a 480x640 screen: a
// full repaint of the window and one scroll step with its repaint, each
// beside a plain copy of the frame, so that the ratio is what is read.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/CCntListWidget.h"
#include "bench/Paired.h"
#include "imcore/CContact.h"
#include "imcore/storage/CHistoryStorage.h"
#include "imcore/storage/CSettingStorage.h"
#include "platform/Config.h"
#include "ui/CResourceStrorage.h"
#include "ui/CRootWin.h"
#include "ui/ColorScheme.h"
#include "ui/LoadImageResources.h"
#include "ui/ScreenInfo.h"

namespace {

constexpr int kWidth = 480;
constexpr int kHeight = 640;
constexpr int kGroups = 10;
constexpr int kPerGroup = 100;
constexpr int kPairs = 21;

// A program folder with the generated skin, and the window with the list on
// it, filled once for every benchmark.
class ListScreen {
public:
    ListScreen() {
        namespace fs = std::filesystem;
        // mkdtemp replaces the six X characters inside this buffer, so the pattern has to be a
        // writable string rather than a constant.
        std::string pattern = (fs::temp_directory_path() / "velotak-bench-XXXXXX").string();
        m_home = mkdtemp(pattern.data());
        fs::create_directories(m_home / "data");
        // Only the graphics are linked in from the real data folder; the rest of the home is a
        // fresh temporary folder.
        fs::create_directory_symlink(fs::path(VELOTAK_DATA_DIR) / "graphics",
                                     m_home / "data" / "graphics");
        platform::SetConfigOverride("HOME", m_home.string());
        platform::SetConfigOverride("SCREEN", "480x640");
        CHistoryStorage::InstallProvider();
        // Static because the resource singleton is handed its address, which then stays valid
        // after this constructor returns.
        static CResourceStrorageFactory factory;
        CResourceStrorage::GetInstance(&factory);
        LoadImageResources(kBlueSchemeKey);

        m_root.Create();
        m_root.BuildContent(kWidth, kHeight);
        m_root.UseColorScheme(&BlueColorScheme());
        m_list = new CCntListWidget;
        m_list->SetWidth(kWidth);
        m_list->SetHeight(kHeight);
        m_root.AddChild(m_list);
        Fill();
        m_list->SetContactList(&m_model);
    }
    ~ListScreen() {
        // The list is detached before it is deleted, so the root is not left with a dangling
        // child. In the same way the model drops its entries before the contacts and groups they
        // point to are freed.
        m_root.RemoveChild(m_list);
        delete m_list;
        m_model.Clear();
        for (CContact* object : m_objects) {
            delete object;
        }
        CHistoryStorage::ReleaseInstance();
        CSettingStorage::ReleaseInstance();
        std::error_code ignored;
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        // remove_all deletes the graphics link itself and does not follow it.
        std::filesystem::remove_all(m_home, ignored);
    }

    void Repaint() {
        m_root.Invalidate();
        m_root.PaintDirty();
    }
    // One step of a drag down the list and back.
    void ScrollStep() {
        CScrollableWidget* view = m_list->GetScrollView();
        // The content's Y runs from 0 at the top down to view height minus content height. With a
        // view of 600 and content of 5000 the end is -4400, so the step turns to 20 at -4360 and
        // back to -20 at -40. In between it keeps its direction. The margin of two steps turns the
        // drag before it reaches either end.
        m_step =
            view->GetContentY() <= view->GetHeight() - view->GetContentHeight() + 40 ? 20 : m_step;
        m_step = view->GetContentY() >= -40 ? -20 : m_step;
        view->ScrollBy(0, m_step);
        m_root.PaintDirty();
    }
    const CMemDC& Frame() { return m_root.GetBackBuffer(); }

private:
    void Fill() {
        for (int g = 0; g < kGroups; ++g) {
            auto* group = new CContactGroup;
            group->id = g + 1;
            group->nickname = u"Группа " + std::u16string(1, static_cast<char16_t>(u'A' + g));
            m_objects.push_back(group);
            m_model.groups[group->id] = group;
            for (int i = 0; i < kPerGroup; ++i) {
                auto* contact = new CContact;
                // Group letter, then the index as two base-26 letters: group 2, contact 57 gives
                // "ccf". This is unique for up to 676 contacts a group, which matters because the
                // uid is the key in the model's map.
                const std::u16string number =
                    std::u16string(1, static_cast<char16_t>(u'a' + g)) +
                    std::u16string(1, static_cast<char16_t>(u'a' + i / 26)) +
                    std::u16string(1, static_cast<char16_t>(u'a' + i % 26));
                contact->uid = number + u"@example.ru";
                contact->nickname = u"Контакт " + number;
                // The periods 3, 4 and 5 share no factor, so the combinations of status, status
                // text and microblog entry repeat only every 60 contacts.
                contact->statusId = i % 3 == 0 ? ImStatusOffline : ImStatusOnline;
                contact->statusText = i % 4 == 0 ? u"на месте" : u"";
                if (i % 5 == 0) {
                    contact->statusList = {{0, u"Короткая запись в микроблоге"}};
                }
                contact->group = group;
                m_objects.push_back(contact);
                m_model.contacts[contact->uid] = contact;
            }
        }
    }

    std::filesystem::path m_home;
    CRootWin m_root;
    CCntListWidget* m_list = nullptr;
    CCntList m_model;
    // Owns the groups and contacts; the model and the contacts' group pointers only refer to them.
    std::vector<CContact*> m_objects;
    // Kept between calls, so a later scroll continues from where the last one stopped.
    int m_step = -20;
};

ListScreen& Screen() {
    // Built on the first call, which each benchmark makes before its timed pairs start.
    static ListScreen screen;
    return screen;
}

// A memcpy of the whole frame the window shows (not of the back buffer,
// which is wider while a slide runs): the baseline.
class FrameCopy {
public:
    // At 2 bytes per pixel, for example, a frame 640 high takes 480 * 2 * 640 = 614,400 bytes.
    explicit FrameCopy(const CMemDC& frame)
        : m_from(static_cast<size_t>(kWidth) * frame.GetBytesPerPixel() * frame.GetHeight(), 0x5A),
          m_to(m_from.size()) {}
    void operator()() {
        std::memcpy(m_to.data(), m_from.data(), m_from.size());
        // Together with the clobber this keeps the compiler from dropping a copy whose result
        // nobody reads.
        benchmark::DoNotOptimize(m_to.data());
        benchmark::ClobberMemory();
    }

private:
    // Must stay declared before m_to, whose size is taken from it during construction.
    std::vector<uint8_t> m_from;
    std::vector<uint8_t> m_to;
};

void BM_ContactListFullRepaint(benchmark::State& state) {
    ListScreen& screen = Screen();
    FrameCopy copy(screen.Frame());
    bench::RunPairs(
        state, "memcpy", 2, [&] { screen.Repaint(); }, copy);
}
BENCHMARK(BM_ContactListFullRepaint)->UseManualTime()->Iterations(kPairs);

void BM_ContactListScrollStep(benchmark::State& state) {
    ListScreen& screen = Screen();
    FrameCopy copy(screen.Frame());
    bench::RunPairs(
        state, "memcpy", 2, [&] { screen.ScrollStep(); }, copy);
}
BENCHMARK(BM_ContactListScrollStep)->UseManualTime()->Iterations(kPairs);

}  // namespace
