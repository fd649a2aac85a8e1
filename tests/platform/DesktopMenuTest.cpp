/*
 * Writes launcher entries into a throwaway data folder and checks the files that result. The
 * fixture points XDG_DATA_HOME at a fresh temporary folder through ScopedEnv, so the real
 * account's menu is not touched. Entry builds the input, AddToDesktopMenu writes it, and Read and
 * Entries look at what reached the disk. The quoting test mostly checks DesktopEntryText, which
 * gives the same text without a file.
 */
#include "platform/DesktopMenu.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "platform/Files.h"

using namespace platform;

namespace {

namespace fs = std::filesystem;

// One environment variable set for a test and put back afterwards.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : m_name(name) {
        // The old value is copied before the variable changes, since setenv may invalidate the
        // pointer that getenv returned.
        if (const char* previous = getenv(name)) {
            m_previous = previous;
        }
        if (value != nullptr) {
            setenv(name, value, 1);
        } else {
            unsetenv(name);
        }
    }
    // An empty optional means the variable did not exist, which differs from an empty value: it is
    // removed again, not set to "".
    ~ScopedEnv() {
        if (m_previous.has_value()) {
            setenv(m_name, m_previous->c_str(), 1);
        } else {
            unsetenv(m_name);
        }
    }
    // A copy would restore the variable a second time, perhaps over a later setting.
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    // Not copied, so the name must outlive this object; the tests pass string literals.
    const char* m_name;
    std::optional<std::string> m_previous;
};

DesktopMenuEntry Entry(const std::string& program) {
    DesktopMenuEntry entry;
    entry.fileName = u"velotak.desktop";
    entry.name = u"Velotak";
    entry.program = FromNativePath(program);
    entry.icon = FromNativePath("/opt/velotak/data/graphics/velotak.png");
    entry.categories = u"Network;InstantMessaging;";
    return entry;
}

// A file that cannot be opened reads as an empty string, so a missing entry shows up as a failed
// comparison.
std::string Read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Counts everything in the folder, so a leftover temporary file would be noticed. The folder must
// exist, or the iterator throws.
size_t Entries(const fs::path& folder) {
    return static_cast<size_t>(
        std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

class DesktopMenu : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the X's in place, so this must be a writable array, and m_root is taken
        // from it only afterwards.
        char pattern[] = "/tmp/velotak-menu-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_root = pattern;
        // The data folder is named but not created: making it is part of what the tests check.
        m_dataHome = std::make_unique<ScopedEnv>("XDG_DATA_HOME", (m_root / "data").c_str());
    }
    void TearDown() override {
        m_dataHome.reset();
        fs::remove_all(m_root);
    }
    fs::path Applications() const { return m_root / "data" / "applications"; }

    fs::path m_root;
    std::unique_ptr<ScopedEnv> m_dataHome;
};

}  // namespace

TEST_F(DesktopMenu, AFreshAccountGetsTheWholeEntryAndItsFolders) {
    ASSERT_TRUE(AddToDesktopMenu(Entry("/opt/velotak/velotak")));
    EXPECT_EQ(Read(Applications() / "velotak.desktop"),
              "[Desktop Entry]\n"
              "Type=Application\n"
              "Name=Velotak\n"
              "Exec=/opt/velotak/velotak\n"
              "Icon=/opt/velotak/data/graphics/velotak.png\n"
              "Categories=Network;InstantMessaging;\n");
    // No temporary file is left beside it.
    EXPECT_EQ(Entries(Applications()), 1u);
}

TEST_F(DesktopMenu, AnEqualEntryStaysAndADifferentOneIsReplacedLeavingOthersAlone) {
    fs::create_directories(Applications());
    std::ofstream(Applications() / "other.desktop") << "[Desktop Entry]\nName=Other\n";
    ASSERT_TRUE(AddToDesktopMenu(Entry("/opt/velotak/velotak")));
    struct stat before {};
    ASSERT_EQ(stat((Applications() / "velotak.desktop").c_str(), &before), 0);

    // The same entry again: the file is not written anew.
    ASSERT_TRUE(AddToDesktopMenu(Entry("/opt/velotak/velotak")));
    struct stat same {};
    ASSERT_EQ(stat((Applications() / "velotak.desktop").c_str(), &same), 0);
    // A file written beside the old one and renamed over it would bring a new inode number, so an
    // equal number shows that the entry was not replaced.
    EXPECT_EQ(same.st_ino, before.st_ino);

    // The program moved: the entry follows it.
    ASSERT_TRUE(AddToDesktopMenu(Entry("/usr/local/bin/velotak")));
    EXPECT_NE(Read(Applications() / "velotak.desktop").find("Exec=/usr/local/bin/velotak\n"),
              std::string::npos);
    EXPECT_EQ(Read(Applications() / "other.desktop"), "[Desktop Entry]\nName=Other\n");
    EXPECT_EQ(Entries(Applications()), 2u);
}

TEST_F(DesktopMenu, WithoutAUsableDataHomeTheEntryGoesUnderHome) {
    const fs::path home = m_root / "home";
    fs::create_directories(home);
    ScopedEnv homeEnv("HOME", home.c_str());
    // Unset, empty and relative values all count as no data home; the XDG rules accept absolute
    // paths only.
    for (const char* dataHome : {static_cast<const char*>(nullptr), "", "relative/share"}) {
        SCOPED_TRACE(dataHome == nullptr ? "unset" : dataHome);
        // Hides the fixture's value for one pass and puts it back at the end of it. Later passes
        // find an equal entry in place and must still report success.
        ScopedEnv data("XDG_DATA_HOME", dataHome);
        EXPECT_EQ(DesktopMenuFolder(), (home / ".local/share/applications").string());
        ASSERT_TRUE(AddToDesktopMenu(Entry("/opt/velotak/velotak")));
        EXPECT_TRUE(fs::exists(home / ".local/share/applications/velotak.desktop"));
    }
}

TEST_F(DesktopMenu, AFolderThatCannotBeMadeWritesNothingAndSaysNothing) {
    // A file where the data folder should be: no folder can be made under it.
    std::ofstream(m_root / "data") << "not a folder";
    EXPECT_FALSE(AddToDesktopMenu(Entry("/opt/velotak/velotak")));
    EXPECT_EQ(Read(m_root / "data"), "not a folder");
    // The blocking file is still the only thing in the root, so no partial folder or temporary
    // file was left.
    EXPECT_EQ(Entries(m_root), 1u);
}

// The program's path is one word of the launcher's command line, whatever
// it holds; a path the format cannot carry writes no entry at all.
TEST_F(DesktopMenu, TheProgramPathIsQuotedSoThatItRunsOnlyThatProgram) {
    struct Case {
        const char* path;
        const char* exec;
    };
    const Case cases[] = {
        {"/opt/velotak/velotak", "Exec=/opt/velotak/velotak\n"},
        {"/home/me/My Programs/velotak", "Exec=\"/home/me/My Programs/velotak\"\n"},
        {"/home/me/$HOME;rm -rf ~/velotak", "Exec=\"/home/me/\\\\$HOME;rm -rf ~/velotak\"\n"},
        {"/tmp/a\"b`c/velotak", "Exec=\"/tmp/a\\\\\"b\\\\`c/velotak\"\n"},
        {"/tmp/100%u/velotak", "Exec=/tmp/100%%u/velotak\n"},
        {"/tmp/привет/velotak", "Exec=/tmp/привет/velotak\n"},
    };
    // Escaping happens twice. Inside quotes the Exec rules turn $ into \$, then the rules for
    // string values double the backslash, so the file holds \\$. The same goes for the double
    // quote and the backtick. A percent sign starts a field code and is doubled, which alone needs
    // no quotes, and neither do Cyrillic letters.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const std::string text = DesktopEntryText(Entry(c.path));
        EXPECT_NE(text.find(c.exec), std::string::npos) << text;
    }
    // For a path with a line break or a tab the text comes back empty, and adding it must then
    // fail without creating a file.
    for (const char* unusable : {"/tmp/two\nlines/velotak", "/tmp/tab\there/velotak"}) {
        EXPECT_EQ(DesktopEntryText(Entry(unusable)), "");
        EXPECT_FALSE(AddToDesktopMenu(Entry(unusable)));
    }
    EXPECT_FALSE(fs::exists(Applications() / "velotak.desktop"));
}
