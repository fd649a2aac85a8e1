// Avatars: the placeholders, the periodic pass and its due times, downloads
// from a real nginx shown in the rows, and pictures that cannot be read.
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <set>
#include <fstream>
#include <thread>

#include "app/ContactImageSet.h"
#include "foundation/AvatarPaths.h"
#include "foundation/DateTime.h"
#include "tests/app/ContactListFixture.h"
#include "tests/support/RealServers.h"
#include "tests/ui/BmpFixtures.h"

namespace {

namespace fs = std::filesystem;

constexpr uint64_t kRetryAge = 604800000000ULL;

// A 90 x 90 photograph-like picture, fine detail everywhere, so that any
// second scaling shows in its pixels.
bmpfixtures::Bytes DetailedJpeg() {
    constexpr int kSide = 90;
    bmpfixtures::Bytes rgb;
    for (int y = 0; y < kSide; ++y) {
        for (int x = 0; x < kSide; ++x) {
            rgb.push_back(static_cast<uint8_t>((x * 37 + y * 11) % 256));
            rgb.push_back(static_cast<uint8_t>(((x ^ y) & 1) != 0 ? 230 : 20));
            rgb.push_back(static_cast<uint8_t>((x * y) % 256));
        }
    }
    return bmpfixtures::EncodeJpeg(kSide, kSide, 3, rgb);
}

// The picture of the file scaled once into a box of that size.
std::unique_ptr<CBmp> ScaledOnce(const std::u16string& file, int box) {
    CBmp full;
    auto direct = std::make_unique<CBmp>();
    EXPECT_EQ(full.LoadFile(file, false), 0);
    EXPECT_TRUE(ScaleToBox(*direct, full, box));
    return direct;
}

bool SamePixels(const CBmp& a, const CBmp& b) {
    return a.GetWidth() == b.GetWidth() && a.GetHeight() == b.GetHeight() &&
           a.GetBufferSize() == b.GetBufferSize() &&
           std::equal(a.GetBuffer(), a.GetBuffer() + a.GetBufferSize(), b.GetBuffer());
}

// Records the requests of the pass instead of downloading.
class CRecordingMainWin : public CMainWin {
public:
    void RequestAvatar(CContact* contact) override {
        ZENTO_CAutoCriticalSection guard(&contact->lock);
        requested.push_back(contact->uid);
    }
    std::vector<std::u16string> requested;
};

class AvatarPass : public ContactListTest {
protected:
    void SetUp() override {
        ContactListTest::SetUp();
        m_firstId = StoreAccount(u"me@example.ru", true, true);
        m_secondId = StoreAccount(u"second@example.ru", true, true);
        m_win = Start<CRecordingMainWin>();
        m_first = Session(0);
        m_second = Session(1);
        ASSERT_NE(m_second, nullptr);
    }
    std::unique_ptr<ContactInfoRecord> Details(int account, const std::u16string& uid) {
        return CHistoryStorage::GetInstance()->GetContactInfo(account, uid);
    }
    void Stamp(int account, const std::u16string& uid, uint64_t when) {
        std::unique_ptr<ContactInfoRecord> record = Details(account, uid);
        ASSERT_NE(record, nullptr);
        record->dwAvatarStatus = when;
        CHistoryStorage::GetInstance()->SaveContactInfo(*record, 1);
    }

    CRecordingMainWin* m_win = nullptr;
    int m_firstId = 0;
    int m_secondId = 0;
    FakeAppSession* m_first = nullptr;
    FakeAppSession* m_second = nullptr;
};

TEST_F(AvatarPass, DueContactsAreRequestedAndRecentOnesWait) {
    CContactGroup* group = m_first->AddGroup(1, u"Все");
    Put(m_first, u"new@example.ru", u"Новый", group);
    Put(m_first, u"recent@example.ru", u"Недавний", group);
    Put(m_first, u"future@example.ru", u"Будущий", group);
    Publish(m_first);
    const uint64_t now = GetSystemFileTime();
    Stamp(m_firstId, u"recent@example.ru", now - kRetryAge / 2);
    // A clock set back: the difference wraps and the contact is due.
    Stamp(m_firstId, u"future@example.ru", now + 1000000000ULL);
    m_win->LoadAvatars();
    EXPECT_EQ(m_win->requested,
              (std::vector<std::u16string>{u"future@example.ru", u"new@example.ru"}));
}

TEST_F(AvatarPass, NothingIsRequestedWithAvatarLoadingOff) {
    Put(m_first, u"new@example.ru", u"Новый", m_first->AddGroup(1, u"Все"));
    Publish(m_first);
    SaveSettings([](SettingsRecord& s) { s.fLoadAvatar = false; });
    m_win->LoadAvatars();
    EXPECT_TRUE(m_win->requested.empty());
}

TEST_F(AvatarPass, TwoDownloadsEndThePassBeforeTheNextAccount) {
    CContactGroup* group = m_first->AddGroup(1, u"Все");
    Put(m_first, u"a@example.ru", u"А", group);
    Put(m_first, u"b@example.ru", u"Б", group);
    Put(m_first, u"c@example.ru", u"В", group);
    Publish(m_first);
    Put(m_second, u"d@example.ru", u"Г", m_second->AddGroup(1, u"Все"));
    Publish(m_second);
    m_win->LoadAvatars();
    // Within the account every due contact counts; the next account waits.
    EXPECT_EQ(m_win->requested.size(), 3u);
    EXPECT_EQ(std::count(m_win->requested.begin(), m_win->requested.end(), u"d@example.ru"), 0);
}

TEST_F(AvatarPass, OneDownloadLetsTheNextAccountIn) {
    Put(m_first, u"a@example.ru", u"А", m_first->AddGroup(1, u"Все"));
    Publish(m_first);
    Put(m_second, u"d@example.ru", u"Г", m_second->AddGroup(1, u"Все"));
    Publish(m_second);
    m_win->LoadAvatars();
    EXPECT_EQ(m_win->requested, (std::vector<std::u16string>{u"a@example.ru", u"d@example.ru"}));
}

TEST_F(AvatarPass, UnstoredContactsAreSkippedAndUnlistedOnesOnlyStamped) {
    CContactGroup* group = m_first->AddGroup(1, u"Все");
    Put(m_first, u"listed@example.ru", u"Есть", group);
    Publish(m_first);
    // In the session's list, with stored details, but never delivered.
    Put(m_first, u"late@example.ru", u"Поздний", group);
    ContactInfoRecord late;
    late.account_id = m_firstId;
    late.uid = u"late@example.ru";
    CHistoryStorage::GetInstance()->SaveContactInfo(late, 1);
    // In the session's list without stored details.
    Put(m_first, u"bare@example.ru", u"Голый", group);
    m_win->LoadAvatars();
    EXPECT_EQ(m_win->requested, (std::vector<std::u16string>{u"listed@example.ru"}));
    EXPECT_NE(Details(m_firstId, u"late@example.ru")->dwAvatarStatus, 0u);
    EXPECT_EQ(Details(m_firstId, u"bare@example.ru"), nullptr);
}

TEST_F(AvatarPass, IcqContactsAreNeitherRequestedNorStamped) {
    m_first->SetProtocolType(kProtocolIcq);
    Put(m_first, u"123456", u"Аська", m_first->AddGroup(1, u"Все"));
    Publish(m_first);
    m_win->LoadAvatars();
    EXPECT_TRUE(m_win->requested.empty());
    EXPECT_EQ(Details(m_firstId, u"123456")->dwAvatarStatus, 0u);
}

// --- placeholders and pictures ---------------------------------------------------------

TEST_F(ContactListTest, PlaceholdersFitTheAvatarBoxAndFollowItsSetting) {
    Start();
    const int s = GetScale();
    for (int i = 0; i < 3; ++i) {
        const CBmp& placeholder = Win().GetDefaultAvatar(i);
        EXPECT_EQ(std::max(placeholder.GetWidth(), placeholder.GetHeight()), 45 * s) << i;
    }
    SaveSettings([](SettingsRecord& settings) { settings.AvatarSize = 1; });
    for (int i = 0; i < 3; ++i) {
        const CBmp& placeholder = Win().GetDefaultAvatar(i);
        EXPECT_EQ(std::max(placeholder.GetWidth(), placeholder.GetHeight()), 30 * s) << i;
    }
}

// A changed avatar size reads each contact's picture again from its file:
// the row shows the file scaled once into the new box, never the copy kept
// for the old one scaled again, and only the new box's copy is kept. A
// chat's header made before the change, which keeps its box, scales the
// file once too.
TEST_F(ContactListTest, ANewAvatarSizeScalesEveryPictureOnceFromItsFile) {
    struct Case {
        int from;
        int to;
    };
    bool first = true;
    for (const Case c : {Case{1, 0}, Case{0, 1}}) {
        SCOPED_TRACE(c.from == 1 ? "small to large" : "large to small");
        if (!first) {
            TearDown();
            SetUp();
        }
        first = false;
        StoreAccount(u"me@example.ru", true, true);
        {
            SettingsRecord settings = CSettingStorage::GetInstance()->GetSettings();
            settings.AvatarSize = c.from;
            CSettingStorage::GetInstance()->SaveSettings(settings);
        }
        Start();
        FakeAppSession* session = Session();
        ASSERT_NE(session, nullptr);
        const fs::path folder = m_home->Path() / "data" / "Avatars";
        fs::create_directories(folder);
        ASSERT_TRUE(bmpfixtures::WriteFile((folder / "example.anna.jpg").string(), DetailedJpeg()));
        const std::u16string file = GetAvatarFilePath(u"anna@example.ru");
        CContact* anna = Put(session, u"anna@example.ru", u"Анна", session->AddGroup(1, u"Все"));
        Publish(session);
        const int s = GetScale();
        const int oldBox = AvatarBoxSize(c.from, s);
        const int newBox = AvatarBoxSize(c.to, s);
        CContactWidget header;
        header.SetContact(anna);
        Win().AddChild(&header);
        ASSERT_EQ(header.GetAvatarBox(), oldBox);

        SaveSettings([&](SettingsRecord& settings) { settings.AvatarSize = c.to; });
        CContactWidget* row = Row(u"anna@example.ru");
        ASSERT_NE(row, nullptr);
        ASSERT_EQ(row->GetAvatarBox(), newBox);
        const std::unique_ptr<CBmp> scaledOnce = ScaledOnce(file, newBox);
        const CBmp& direct = *scaledOnce;
        ASSERT_NE(row->GetScaledAvatar(), nullptr);
        EXPECT_TRUE(SamePixels(*row->GetScaledAvatar(), direct));
        {
            ZENTO_CAutoCriticalSection guard(&anna->lock);
            const CBmp* kept = ImageSetOf(anna)->GetAvatar();
            EXPECT_EQ(std::max(kept->GetWidth(), kept->GetHeight()), newBox);
        }
        // On the screen, every pixel of the row's picture.
        Paint();
        const int left = row->GetAbsX() + (newBox - direct.GetWidth()) / 2 + 3;
        const int top = row->GetAbsY() + (row->GetHeight() - direct.GetHeight()) / 2;
        int differing = 0;
        for (int y = 0; y < direct.GetHeight(); ++y) {
            for (int x = 0; x < direct.GetWidth(); ++x) {
                differing += Pixel(left + x, top + y) != (direct.GetPixel(x, y, false) & 0xFFFFFF);
            }
        }
        EXPECT_EQ(differing, 0);

        // The header's next refresh shows the new picture in its old box.
        SetStatus(anna, ImStatusAway);
        Deliver();
        ASSERT_NE(header.GetScaledAvatar(), nullptr);
        EXPECT_TRUE(SamePixels(*header.GetScaledAvatar(), *ScaledOnce(file, oldBox)));
        Win().RemoveChild(&header);
    }
}

TEST(ContactImageSetTest, AReplacedPictureIsFreedButNeverTheSharedPlaceholder) {
    static int freed = 0;
    struct CCountedBmp : CBmp {
        ~CCountedBmp() override { ++freed; }
    };
    CCountedBmp placeholder;
    {
        ContactImageSet images;
        images.SetAvatar(&placeholder, false);
        images.SetAvatar(new CCountedBmp, true);
        EXPECT_EQ(freed, 0);
        images.SetAvatar(new CCountedBmp, true);
        EXPECT_EQ(freed, 1);
        images.SetAvatar(&placeholder, false);
        EXPECT_EQ(freed, 2);
        EXPECT_EQ(images.GetAvatar(), &placeholder);
    }
    EXPECT_EQ(freed, 2);
}

TEST(ContactImageSetTest, IndexesOutsideTheTablesGiveNoPicture) {
    CBmp a, b;
    ContactImageSet images;
    images.m_statusImages = {&a, &b};
    images.m_blogIcons = {&a};
    EXPECT_EQ(images.StatusImage(1), &b);
    EXPECT_EQ(images.StatusImage(2), nullptr);
    EXPECT_EQ(images.StatusImage(-1), nullptr);
    EXPECT_EQ(images.BlogIcon(1), nullptr);
    EXPECT_EQ(images.BlogIcon(-7), nullptr);
    EXPECT_EQ(images.GetAvatar(), nullptr);
}

TEST(ContactImageSetTest, AnEmptyPictureIsNeverScaled) {
    CBmp empty;
    CBmp target;
    EXPECT_FALSE(ScaleToBox(target, empty, 45));
    EXPECT_EQ(target.GetWidth(), 0);
    CBmp wide;
    BitmapFormat format;
    format.width = 90;
    format.height = 3;
    ASSERT_EQ(wide.Create(format), 0);
    ASSERT_TRUE(ScaleToBox(target, wide, 45));
    EXPECT_EQ(target.GetWidth(), 45);
    // A side that would round to nothing keeps one pixel.
    EXPECT_EQ(target.GetHeight(), 1);
}

TEST(ContactImageSetTest, ScaledPlaceholderCopiesOutliveTheirTable) {
    CBmp placeholder;
    BitmapFormat format;
    format.width = 90;
    format.height = 60;
    ASSERT_EQ(placeholder.Create(format), 0);
    // New pixels hold whatever the memory held: black, for the check at the end.
    placeholder.Clear();
    std::shared_ptr<const CBmp> kept;
    {
        ScaledPlaceholders table;
        ContactImageSet first, second, own;
        for (ContactImageSet* images : {&first, &second, &own}) {
            images->m_placeholders = &table;
            images->SetAvatar(&placeholder, false);
        }
        own.SetAvatar(new CBmp, true);
        own.GetAvatar()->Create(format);
        kept = first.ScaledAvatar(45);
        ASSERT_NE(kept, nullptr);
        EXPECT_EQ(second.ScaledAvatar(45), kept);
        EXPECT_EQ(kept->GetWidth(), 45);
        EXPECT_NE(first.ScaledAvatar(30), kept);
        EXPECT_NE(own.ScaledAvatar(45), own.ScaledAvatar(45));
        EXPECT_EQ(table.Count(), 2u);
        // Cleared, the table makes a new copy; the one handed out stays whole.
        table.Clear();
        EXPECT_NE(second.ScaledAvatar(45), kept);
    }
    EXPECT_EQ(kept->GetWidth(), 45);
    EXPECT_EQ(kept->GetPixel(44, 29, false), 0u);
}

// --- downloads from nginx -------------------------------------------------------------------

class AvatarDownloads : public ContactListTest {
protected:
    void SetUp() override {
        ContactListTest::SetUp();
        VELOTAK_START_OR_SKIP(m_nginx);
        platform::SetConfigOverride(kAvatarUrlKey,
                                    "http://127.0.0.1:" + std::to_string(m_nginx.Port()) + "/");
        m_accountId = StoreAccount(u"me@example.ru", true, true);
        Start();
        m_session = Session();
        ASSERT_NE(m_session, nullptr);
        m_group = m_session->AddGroup(1, u"Все");
    }
    std::string Picture() const {
        const fs::path splash =
            m_home->Path() / "data" / "graphics" / "QVGA" / "blue" / "splash.jpg";
        std::ifstream in(splash, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    std::string AvatarName(const std::string& user) const {
        return "example/" + user + (GetScale() == 1 ? "/_ovtpavatarsmall" : "/_ovtpavatarbig");
    }
    // Turns the loop until every download has completed.
    bool Settle() {
        for (int i = 0; i < 500 && Win().GetAvatarDownloadCount() != 0; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            Turn();
        }
        Turn(2);
        return Win().GetAvatarDownloadCount() == 0;
    }
    CBmp* AvatarOf(CContact* contact) {
        ZENTO_CAutoCriticalSection guard(&contact->lock);
        return ImageSetOf(contact) != nullptr ? ImageSetOf(contact)->GetAvatar() : nullptr;
    }

    testsupport::NginxServer m_nginx;
    int m_accountId = 0;
    FakeAppSession* m_session = nullptr;
    CContactGroup* m_group = nullptr;
};

TEST_F(AvatarDownloads, ADownloadedPictureIsShownAndABrokenOneLeavesThePlaceholder) {
    const std::string picture = Picture();
    ASSERT_GT(picture.size(), 100u);
    m_nginx.PutFile(AvatarName("good"), picture);
    m_nginx.PutFile(AvatarName("broken"), std::string("\xFF\xD8\xFF\xE0 not a picture"));
    CContact* good = Put(m_session, u"good@example.ru", u"Хороший", m_group);
    CContact* broken = Put(m_session, u"broken@example.ru", u"Сломанный", m_group);
    CContact* missing = Put(m_session, u"missing@example.ru", u"Пропавший", m_group);
    Publish(m_session);
    const CBmp* placeholder = &Win().GetDefaultAvatar(0);
    ASSERT_EQ(AvatarOf(good), placeholder);

    Tick(CMainWin::kAvatarPassTicks);
    ASSERT_TRUE(Settle());
    CBmp* shown = AvatarOf(good);
    ASSERT_NE(shown, placeholder);
    // Kept only at the size of the rows' box, not as the 240 x 320 downloaded.
    EXPECT_EQ(shown->GetHeight(), 45 * GetScale());
    EXPECT_EQ(shown->GetWidth(), 45 * GetScale() * 240 / 320);
    EXPECT_EQ(AvatarOf(broken), placeholder);
    EXPECT_EQ(AvatarOf(missing), placeholder);
    // Every attempt is stamped, the failed ones too.
    for (const char16_t* uid : {u"good@example.ru", u"broken@example.ru", u"missing@example.ru"}) {
        EXPECT_NE(CHistoryStorage::GetInstance()->GetContactInfo(m_accountId, uid)->dwAvatarStatus,
                  0u);
    }
    // The row shows the picture scaled into its box, aspect kept.
    CContactWidget* row = List()->FindRow(u"good@example.ru");
    const CBmp* scaled = row->GetScaledAvatar();
    ASSERT_NE(scaled, nullptr);
    EXPECT_EQ(scaled->GetHeight(), row->GetAvatarBox());
    EXPECT_EQ(scaled->GetWidth(), row->GetAvatarBox() * 240 / 320);
    // It fits the box already: the row shows it as it is, without a copy.
    EXPECT_EQ(scaled, shown);
    Paint();
    const int x = row->GetAbsX() + (row->GetAvatarBox() - scaled->GetWidth()) / 2 + 3 +
                  scaled->GetWidth() / 2;
    const int y =
        row->GetAbsY() + (row->GetHeight() - scaled->GetHeight()) / 2 + scaled->GetHeight() / 2;
    EXPECT_EQ(Pixel(x, y),
              scaled->GetPixel(scaled->GetWidth() / 2, scaled->GetHeight() / 2, false) & 0xFFFFFF);
    // The same pixels as the downloaded picture scaled straight into the box.
    CBmp full;
    CBmp direct;
    ASSERT_EQ(full.LoadFile(GetAvatarFilePath(u"good@example.ru"), false), 0);
    ASSERT_TRUE(ScaleToBox(direct, full, row->GetAvatarBox()));
    ASSERT_EQ(direct.GetBufferSize(), scaled->GetBufferSize());
    EXPECT_TRUE(std::equal(direct.GetBuffer(), direct.GetBuffer() + direct.GetBufferSize(),
                           scaled->GetBuffer()));

    // The saved file gives the picture to a list built later.
    EXPECT_TRUE(fs::exists(m_home->Path() / "data" / "Avatars" / "example.good.jpg"));
}

// A downloaded picture, kept only at the box's size, is read again from the
// file it was saved to when the avatar size changes.
TEST_F(AvatarDownloads, ADownloadedPictureIsScaledOnceFromItsFileForANewBox) {
    const bmpfixtures::Bytes picture = DetailedJpeg();
    m_nginx.PutFile(AvatarName("good"), std::string(picture.begin(), picture.end()));
    Put(m_session, u"good@example.ru", u"Хороший", m_group);
    Publish(m_session);
    Tick(CMainWin::kAvatarPassTicks);
    ASSERT_TRUE(Settle());
    const int large = 45 * GetScale();
    ASSERT_EQ(Row(u"good@example.ru")->GetScaledAvatar()->GetWidth(), large);

    SaveSettings([](SettingsRecord& settings) { settings.AvatarSize = 1; });
    const CBmp* shown = Row(u"good@example.ru")->GetScaledAvatar();
    ASSERT_NE(shown, nullptr);
    EXPECT_TRUE(
        SamePixels(*shown, *ScaledOnce(GetAvatarFilePath(u"good@example.ru"), 30 * GetScale())));
    SaveSettings([](SettingsRecord& settings) { settings.AvatarSize = 0; });
    shown = Row(u"good@example.ru")->GetScaledAvatar();
    ASSERT_NE(shown, nullptr);
    EXPECT_TRUE(SamePixels(*shown, *ScaledOnce(GetAvatarFilePath(u"good@example.ru"), large)));
}

TEST_F(AvatarDownloads, AContactBeingDownloadedIsNotRequestedAgain) {
    m_nginx.PutFile(AvatarName("anna"), Picture());
    CContact* anna = Put(m_session, u"anna@example.ru", u"Анна", m_group);
    Put(m_session, u"boris@example.ru", u"Борис", m_group);
    Publish(m_session);
    // No loop turn in between: the first downloads are still unfinished for
    // the window, whatever the worker has done.
    Win().LoadAvatars();
    EXPECT_EQ(Win().GetAvatarDownloadCount(), 2u);
    Win().LoadAvatars();
    Win().RequestAvatar(anna);
    EXPECT_EQ(Win().GetAvatarDownloadCount(), 2u);
    ASSERT_TRUE(Settle());
    // Stamped now: the next pass finds nobody due.
    Win().LoadAvatars();
    EXPECT_EQ(Win().GetAvatarDownloadCount(), 0u);
}

TEST_F(AvatarDownloads, AnUnreadableAvatarFileOnDiskGivesThePlaceholder) {
    const fs::path folder = m_home->Path() / "data" / "Avatars";
    fs::create_directories(folder);
    { std::ofstream(folder / "example.anna.jpg", std::ios::binary) << "not a jpeg at all"; }
    { std::ofstream(folder / "example.boris.jpg", std::ios::binary) << Picture(); }
    CContact* anna = Put(m_session, u"anna@example.ru", u"Анна", m_group);
    CContact* boris = Put(m_session, u"boris@example.ru", u"Борис", m_group);
    Publish(m_session);
    EXPECT_EQ(AvatarOf(anna), &Win().GetDefaultAvatar(0));
    CBmp* own = AvatarOf(boris);
    ASSERT_NE(own, &Win().GetDefaultAvatar(0));
    // Scaled once to the box when the set was made.
    EXPECT_EQ(own->GetHeight(), 45 * GetScale());
}

TEST_F(AvatarDownloads, ADownloadFinishingAfterItsAccountWentTouchesNothing) {
    m_nginx.PutFile(AvatarName("anna"), Picture());
    Put(m_session, u"anna@example.ru", u"Анна", m_group);
    Publish(m_session);
    Win().LoadAvatars();
    ASSERT_EQ(Win().GetAvatarDownloadCount(), 1u);
    // The account goes, and with the list's copy emptied its contacts are
    // freed before the completion runs.
    CAccounts::GetInstance()->RemoveAccount(m_accountId);
    EXPECT_EQ(List()->SetContactList(nullptr), 0);
    ASSERT_TRUE(Settle());
    EXPECT_TRUE(List()->GetUids().empty());
}

TEST_F(AvatarDownloads, RowsShareOnePlaceholderCopyThroughArrivalsRebuildsAndRemovals) {
    m_nginx.PutFile(AvatarName("good"), Picture());
    std::vector<CVelotakContact*> contacts;
    std::vector<std::u16string> uids;
    for (const char16_t* name : {u"good", u"anna", u"boris", u"vera", u"gleb"}) {
        uids.push_back(std::u16string(name) + u"@example.ru");
        contacts.push_back(Put(m_session, uids.back(), name, m_group));
    }
    Publish(m_session);
    // The list's locks come before a contact's: rows are looked up unlocked.
    auto shared = [&] {
        std::set<const CBmp*> pictures;
        for (const std::u16string& uid : uids) {
            if (CContactWidget* row = List()->FindRow(uid)) {
                pictures.insert(row->GetScaledAvatar());
            }
        }
        return pictures;
    };
    ASSERT_EQ(shared().size(), 1u);
    EXPECT_EQ(List()->GetScaledPlaceholders().Count(), 1u);

    // One avatar arrives: that row alone gets its own picture.
    Tick(CMainWin::kAvatarPassTicks);
    ASSERT_TRUE(Settle());
    ASSERT_NE(AvatarOf(contacts[0]), &Win().GetDefaultAvatar(0));
    const CBmp* own = List()->FindRow(u"good@example.ru")->GetScaledAvatar();
    const CBmp* placeholder = List()->FindRow(u"anna@example.ru")->GetScaledAvatar();
    EXPECT_NE(own, placeholder);
    EXPECT_EQ(shared().size(), 2u);

    // A chat header keeps its share while the rows are rebuilt and removed.
    CContactWidget header;
    header.SetContact(contacts[1]);
    Win().AddChild(&header);
    EXPECT_EQ(header.GetScaledAvatar(), placeholder);
    Win().RemoveChild(&header);

    SaveSettings([](SettingsRecord& settings) { settings.fShowGroups = false; });
    EXPECT_EQ(shared().size(), 2u);
    {
        ZENTO_CAutoCriticalSection guard(&contacts[2]->lock);
        contacts[2]->contactFlags |= VelotakContactFlag::Removed;
    }
    Publish(m_session);
    EXPECT_EQ(List()->FindRow(u"boris@example.ru"), nullptr);
    EXPECT_EQ(shared().size(), 2u);
    Paint();

    EXPECT_EQ(List()->SetContactList(nullptr), 0);
    EXPECT_TRUE(List()->GetUids().empty());
    EXPECT_EQ(header.GetScaledAvatar()->GetWidth(), Win().GetDefaultAvatar(0).GetWidth());
    Paint();
}

}  // namespace
