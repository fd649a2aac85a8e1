// Avatar downloads end to end: the download task on the worker pool, the
// HTTP loader and a real nginx serving the pictures on loopback.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "foundation/AvatarPaths.h"
#include "foundation/CEvent.h"
#include "foundation/CHttpLoader.h"
#include "foundation/CObjectWaiter.h"
#include "foundation/Threads.h"
#include "foundation/VelotakAvatarReceiverTask.h"
#include "imcore/CContact.h"
#include "platform/Config.h"
#include "tests/support/RealServers.h"

namespace {

namespace fs = std::filesystem;

// The explicit length carries the constructor past the zero byte in the middle, where a plain C
// string would end, so a loader that treats the body as text would fail the comparison.
const std::string kSmallPicture("\xFF\xD8\xFF\xE0small\0picture\xFF\xD9", 18);
// The body is 4 + 70000 + 2 = 70006 bytes, more than a 16-bit length can count, and the test
// compares it whole.
const std::string kBigPicture("\xFF\xD8\xFF\xE0" + std::string(70000, 'B') + "\xFF\xD9");

class AvatarNginxTest : public ::testing::Test {
protected:
    void SetUp() override {
        VELOTAK_START_OR_SKIP(nginx_);
        nginx_.PutFile("mail/user/_ovtpavatarsmall", kSmallPicture);
        nginx_.PutFile("mail/user/_ovtpavatarbig", kBigPicture);
        // What a URL built from a hostile address would reach, were it built.
        nginx_.PutFile("mail/escape/_ovtpavatarsmall", kSmallPicture);
        // The process id keeps test processes that run side by side apart; the removal below
        // clears what an earlier process with the same id left behind.
        home_ = fs::temp_directory_path() / ("velotak-avatar-" + std::to_string(::getpid()));
        fs::remove_all(home_);
        fs::create_directories(home_ / "program");
        // The program's home is one level below home_, so a file written one step above the
        // program folder still lands where FilesUnderHome looks.
        platform::SetConfigOverride("HOME", (home_ / "program").string());
        platform::SetConfigOverride(kAvatarUrlKey,
                                    "http://127.0.0.1:" + std::to_string(nginx_.Port()) + "/");
    }
    void TearDown() override {
        // The overrides are set through free functions, not held by the fixture, so they would
        // outlast this test if they were not cleared here.
        platform::ClearConfigOverride("HOME");
        platform::ClearConfigOverride(kAvatarUrlKey);
        fs::remove_all(home_);
    }

    // Runs one download as the main window does, and waits for its done event.
    std::unique_ptr<VelotakAvatarReceiverTask> Download(CContact* contact, int scale) {
        CEvent* event = waiter_.CreateEvent();
        auto task = std::make_unique<VelotakAvatarReceiverTask>(new CHttpLoader(), contact,
                                                                contact->uid, event, scale);
        // The pool gets a bare pointer while the unique_ptr keeps the task, so the task must stay
        // alive until Stop has returned.
        pool_.AddTask(task.get());
        // Waits at most 500 x 10 ms = 5 seconds, and leaves as soon as the event is set.
        for (int i = 0; i < 500 && !event->IsSet(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // An EXPECT and not an ASSERT: the function returns a value, and the pool has to be
        // stopped even after a failure, before the caller can destroy the task.
        EXPECT_TRUE(event->IsSet()) << "every download completes";
        // Stopping waits for the worker, so it is clear of the task here.
        pool_.Stop();
        return task;
    }

    fs::path AvatarFolder() const { return home_ / "program" / "data" / "Avatars"; }
    static std::string Read(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // Folders are not counted, so a download that merely creates the avatar folder still counts as
    // having written nothing.
    std::vector<fs::path> FilesUnderHome() const {
        std::vector<fs::path> files;
        for (const auto& entry : fs::recursive_directory_iterator(home_)) {
            if (entry.is_regular_file())
                files.push_back(entry.path());
        }
        return files;
    }

    testsupport::NginxServer nginx_;
    fs::path home_;
    CObjectWaiter waiter_;
    Threads pool_{1};
};

TEST_F(AvatarNginxTest, GoodPictureLandsInTheAvatarFolder) {
    CContact contact;
    contact.uid = u"user@mail.example.org";
    auto task = Download(&contact, 1);
    EXPECT_EQ(task->GetContact(), &contact);
    ASSERT_TRUE(task->GetLoader()->IsSaved());
    EXPECT_EQ(task->GetLoader()->GetFileName(), GetAvatarFilePath(contact.uid));
    EXPECT_EQ(Read(AvatarFolder() / "mail.user.jpg"), kSmallPicture);
}

TEST_F(AvatarNginxTest, BigScreenGetsTheBigPicture) {
    CContact contact;
    contact.uid = u"user@mail.ru";
    auto task = Download(&contact, 2);
    ASSERT_TRUE(task->GetLoader()->IsSaved());
    EXPECT_EQ(Read(AvatarFolder() / "mail.user.jpg"), kBigPicture);
}

// No picture was put under mail/nobody, so nginx has nothing to serve there. The single file
// counted at the end is the old picture, which shows that no partial or temporary file stayed
// behind.
TEST_F(AvatarNginxTest, MissingPictureWritesNothingAndKeepsTheOldOne) {
    fs::create_directories(AvatarFolder());
    { std::ofstream(AvatarFolder() / "mail.nobody.jpg", std::ios::binary) << "OLD"; }
    CContact contact;
    contact.uid = u"nobody@mail.ru";
    auto task = Download(&contact, 1);
    EXPECT_FALSE(task->GetLoader()->IsSaved());
    EXPECT_EQ(Read(AvatarFolder() / "mail.nobody.jpg"), "OLD");
    EXPECT_EQ(FilesUnderHome().size(), 1u);
}

TEST_F(AvatarNginxTest, HostileAddressesWriteNothingAnywhere) {
    const char16_t* hostile[] = {u"../../escape@mail.ru", u"..\\..\\escape@mail.ru",
                                 u"a/escape@mail.ru", u"escape@mail.ru/../../x", u"escape"};
    for (const char16_t* address : hostile) {
        Threads pool(1);
        CContact contact;
        contact.uid = address;
        CEvent* event = waiter_.CreateEvent();
        VelotakAvatarReceiverTask task(new CHttpLoader(), &contact, contact.uid, event, 1);
        pool.AddTask(&task);
        // No polling is needed here: Stop waits for the worker, so the event can be checked at
        // once and the task on the stack is free to go.
        pool.Stop();
        EXPECT_TRUE(event->IsSet());
        EXPECT_FALSE(task.GetLoader()->IsSaved());
    }
    EXPECT_TRUE(FilesUnderHome().empty());
    // The folder beside home_ is outside what FilesUnderHome walks, so it is checked by itself.
    EXPECT_FALSE(fs::exists(home_.parent_path() / "escape@mail.ru"));
}

}  // namespace
