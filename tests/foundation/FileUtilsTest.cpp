#include "foundation/FileUtils.h"

#include "foundation/ZENTO_CReaderWriter.h"
#include "platform/Config.h"
#include "platform/Files.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string ReadNative(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
}

void WriteNative(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

class FileUtilsTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/velotak-files-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        native_ = pattern;
        folder_ = platform::FromNativePath(native_) + u"\\";
    }
    void TearDown() override {
        platform::ClearConfigOverride("HOME");
        std::string command = "rm -rf '" + native_ + "'";
        ASSERT_EQ(std::system(command.c_str()), 0);
    }
    std::u16string At(const std::u16string& name) const { return folder_ + name; }

    std::string native_;
    std::u16string folder_;
};

TEST_F(FileUtilsTest, ModuleDirectoryFollowsVelotakHome) {
    platform::SetConfigOverride("HOME", native_);
    EXPECT_EQ(GetModuleDirectory(), folder_);
    platform::ClearConfigOverride("HOME");
    std::u16string own = GetModuleDirectory();
    ASSERT_FALSE(own.empty());
    EXPECT_EQ(own.back(), u'\\');
    // The executable's folder: the test binary lies in it.
    EXPECT_TRUE(FileExists(own + u"tests_foundation"));
}

TEST_F(FileUtilsTest, ExistenceAndFolders) {
    WriteNative(native_ + "/file.txt", "x");
    EXPECT_TRUE(FileExists(At(u"file.txt")));
    EXPECT_FALSE(FileExists(At(u"none.txt")));
    EXPECT_EQ(PathExists(At(u"file.txt").c_str()), 1);
    EXPECT_EQ(PathExists(folder_.c_str()), 1);
    EXPECT_EQ(PathExists(At(u"none.txt").c_str()), 0);
    EXPECT_EQ(PathExists(At(u"missing\\none.txt").c_str()), 0);
    EXPECT_EQ(CanOpenFileForWriting(At(u"file.txt").c_str()), 1);
    EXPECT_EQ(CanOpenFileForWriting(folder_.c_str()), 0);
    EXPECT_EQ(CanOpenPathForWriting(folder_.c_str()), 1);
    EXPECT_EQ(CanOpenFileForWriting(At(u"none.txt").c_str()), 0);

    EXPECT_EQ(EnsureDirectory(At(u"sub").c_str()), 1);
    struct stat info {};
    EXPECT_EQ(stat((native_ + "/sub").c_str(), &info), 0);
    EXPECT_EQ(EnsureDirectory(At(u"sub").c_str()), 1);
    EXPECT_EQ(EnsureDirectory(At(u"missing\\sub").c_str()), 0);
    EXPECT_EQ(CanCreateTempFile(u"velotak-probe.tmp"), 1);
    EXPECT_NE(access("/tmp/velotak-probe.tmp", F_OK), 0);
}

TEST(FileNames, Parts) {
    EXPECT_EQ(GetDirectoryPart(u"file.dll"), u"");
    EXPECT_EQ(GetFileNamePart(u"file.dll"), u"file.dll");
    EXPECT_EQ(GetDirectoryPart(u"\\a\\b\\file.dll"), u"\\a\\b");
    EXPECT_EQ(GetFileNamePart(u"\\a\\b\\file.dll"), u"file.dll");
    EXPECT_EQ(GetFileTitle(u"\\a.b\\file.tar.gz"), u"file.tar");
    EXPECT_EQ(GetFileTitle(u"\\a.b\\file"), u"file");
    EXPECT_EQ(GetFileExtension(u"\\a\\file.dll"), u"dll");
    EXPECT_EQ(GetFileExtension(u"\\a\\file"), u"");
    EXPECT_EQ(MakeNumberedFileName(u"\\a\\file.dll", 2, u"_", 1), u"\\a\\file_2.dll");
    EXPECT_EQ(MakeNumberedFileName(u"\\a\\file.dll", 2, u"_", 0), u"\\a\\file.dll_2");
    EXPECT_EQ(MakeNumberedFileName(u"\\a\\file", 7, u"-", 1), u"\\a\\file-7");
}

TEST_F(FileUtilsTest, UsableFileName) {
    std::u16string missing = At(u"new.dat");
    EXPECT_EQ(GetUsableFileName(missing.c_str(), u"_"), missing.c_str());
    EXPECT_NE(access((native_ + "/new.dat").c_str(), F_OK), 0);
    // A folder in the way cannot be written: the first free numbered name is taken.
    ASSERT_EQ(mkdir((native_ + "/busy.dat").c_str(), 0700), 0);
    ASSERT_EQ(mkdir((native_ + "/busy_1.dat").c_str(), 0700), 0);
    EXPECT_EQ(GetUsableFileName(At(u"busy.dat").c_str(), u"_"), At(u"busy_2.dat").c_str());
}

TEST_F(FileUtilsTest, BuiltInResourceFoundAndMissing) {
    std::unique_ptr<ZENTO_CReaderWriter> found(
        OpenResourceStream(u"res:\\TEXT\\hello.txt", nullptr));
    ASSERT_GT(found->GetBufferSize(), 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(found->GetData()),
                          static_cast<size_t>(found->GetBufferSize())),
              "Hello from a built-in resource.\n");
    std::unique_ptr<ZENTO_CReaderWriter> sameNoCase(
        OpenResourceStream(u"res:\\text\\HELLO.TXT", nullptr));
    EXPECT_EQ(sameNoCase->GetBufferSize(), found->GetBufferSize());

    const char16_t* empty[] = {u"res:\\TEXT\\absent", u"res:\\TEXT", u"RES:\\TEXT\\hello.txt",
                               u"res:\\\\hello.txt",  u"",           u"TEXT\\hello.txt"};
    for (const char16_t* path : empty) {
        std::unique_ptr<ZENTO_CReaderWriter> stream(OpenResourceStream(path, nullptr));
        ASSERT_NE(stream, nullptr);
        EXPECT_EQ(stream->GetBufferSize(), 0);
    }
}

class ResourceFileTest : public FileUtilsTest {
protected:
    void SetUp() override {
        FileUtilsTest::SetUp();
        for (int i = 0; i < 4000; ++i) {
            plain_ += "line " + std::to_string(i) + "\n";
        }
        uLongf room = compressBound(plain_.size());
        packed_.resize(room);
        ASSERT_EQ(compress(packed_.data(), &room, reinterpret_cast<const Bytef*>(plain_.data()),
                           plain_.size()),
                  Z_OK);
        packed_.resize(room);
        module_.Add({u"PACKED", u"lines", packed_.data(), packed_.size()});
        module_.Add({u"RAW", u"short", reinterpret_cast<const unsigned char*>("abc"), 3});
        module_.Add({u"RAW", u"broken", reinterpret_cast<const unsigned char*>("not zlib"), 8});
    }
    std::string plain_;
    std::vector<unsigned char> packed_;
    platform::ResourceModule module_;
};

TEST_F(ResourceFileTest, UnpackGrowsRoomAndTruncatesTheFile) {
    std::string target = native_ + "/out.txt";
    WriteNative(target, std::string(plain_.size() + 500, '#'));  // longer than the result
    EXPECT_EQ(UnpackResourceToFile(&module_, u"res:\\PACKED\\lines", At(u"out.txt").c_str(), 1.0f),
              1);
    EXPECT_EQ(ReadNative(target), plain_);
    EXPECT_EQ(UnpackResourceToFile(&module_, u"res:\\RAW\\broken", At(u"x.txt").c_str(), 4.0f), 0);
    EXPECT_EQ(UnpackResourceToFile(&module_, u"res:\\RAW\\absent", At(u"x.txt").c_str(), 4.0f), 0);
    EXPECT_EQ(UnpackResourceToFile(&module_, u"res:\\PACKED\\lines", At(u"x.txt").c_str(), 0.0f),
              0);
    EXPECT_NE(access((native_ + "/x.txt").c_str(), F_OK), 0);
}

TEST_F(ResourceFileTest, CopyOnlyOverAnExistingFile) {
    std::string target = native_ + "/copy.txt";
    EXPECT_EQ(CopyResourceToFile(&module_, u"res:\\RAW\\short", At(u"copy.txt").c_str()), 0);
    WriteNative(target, "0123456789");
    EXPECT_EQ(CopyResourceToFile(&module_, u"res:\\RAW\\short", At(u"copy.txt").c_str()), 1);
    EXPECT_EQ(ReadNative(target), "abc");
    EXPECT_EQ(CopyResourceToFile(&module_, u"res:\\RAW\\absent", At(u"copy.txt").c_str()), 0);
}

}  // namespace
