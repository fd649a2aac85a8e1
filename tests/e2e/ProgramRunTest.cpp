// The real program, started as a user starts it, on SDL's offscreen video:
// input goes in as SDL events through its test script, the picture it shows
// comes back as a PPM, and it must end with 0 when asked to. A second start
// in the same program folder raises the first and ends with 0.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/DesktopMenu.h"
#include "platform/Files.h"
#include "tests/e2e/ProgramProcess.h"
#include "tests/e2e/ProgramScript.h"
#include "tests/support/Sanitizers.h"
#include "tools/localnet/DemoNetwork.h"

namespace {

namespace fs = std::filesystem;
using programrun::Picture;
using programrun::Program;
using programrun::ProgramFolder;
using programrun::ReadPpm;

constexpr uint32_t kBackground = 0xFFFFFF;  // colour 5 of the blue scheme
// A point of the green "Да" of the question boxes on the 240 x 320 screen
// (0x91CBA0 there).
constexpr programrun::Point kQuestionYes{38, 275};

bool IsGreen(uint32_t colour) {
    const int red = static_cast<int>(colour >> 16) & 0xFF;
    const int green = static_cast<int>(colour >> 8) & 0xFF;
    const int blue = static_cast<int>(colour) & 0xFF;
    return green > red + 32 && green > blue + 32;
}

struct ScreenCase {
    const char* screen;
    const char* zoom;
    int width;
    int height;
    int scale;
};

class ProgramRun : public ::testing::TestWithParam<ScreenCase> {};

TEST_P(ProgramRun, TheFirstStartWelcomesOverTheAccountScreensAndCloseEndsWithZero) {
    const ScreenCase& c = GetParam();
    ProgramFolder folder;
    const fs::path first = folder.Path() / "first.ppm";
    const fs::path tabs = folder.Path() / "tabs.ppm";
    // The welcome's continue button, on its picture (220 x 180) in the middle.
    const int continueX = (c.width - 220 * c.scale) / 2 + 120 * c.scale;
    const int continueY = (c.height - 180 * c.scale) / 2 + 157 * c.scale;
    // The account screen's cancel button in the bottom right corner, then
    // the manager's close button in the middle of the bottom.
    const int cancelX = c.width - 55 * c.scale;
    const int cancelY = c.height - 17 * c.scale;
    const int closeX = c.width / 2;
    const int closeY = c.height - 27 * c.scale;
    std::ostringstream script;
    script << "dump " << first.string() << "\n"
           << "tap " << continueX << ' ' << continueY << "\n"
           << "wait 300\n"
           << "tap " << cancelX << ' ' << cancelY << "\n"
           << "wait 300\n"
           << "tap " << closeX << ' ' << closeY << "\n"
           << "wait 300\n"
           << "dump " << tabs.string() << "\n"
           << "close\n";
    Program program(folder.Path(), {{"VELOTAK_TEST_SCRIPT", folder.Script("run.txt", script.str())},
                                    {"VELOTAK_SCREEN", c.screen},
                                    {"VELOTAK_ZOOM", c.zoom}});
    ASSERT_EQ(program.Wait(), 0);
    ASSERT_TRUE(program.WaitForLine("first-frame", 0));
    ASSERT_TRUE(program.WaitForLine("dumped " + tabs.string(), 0));
    EXPECT_TRUE(fs::exists(folder.Path() / "data" / "vqz.dbs"));

    // The tab bar lies above the bottom strip; at first the screens cover it
    // and the welcome shows its button.
    const int barX = c.width / 4;
    const int barY = c.height - 25 * c.scale - 18 * c.scale;
    const Picture shown = ReadPpm(first);
    ASSERT_EQ(shown.width, c.width);
    ASSERT_EQ(shown.height, c.height);
    EXPECT_NE(shown.At(continueX, continueY), kBackground);
    // White under the welcome's half-white veil, give or take its rounding.
    EXPECT_EQ(shown.At(barX, barY) & 0xF0F0F0, 0xF0F0F0u);
    const Picture after = ReadPpm(tabs);
    ASSERT_EQ(after.width, c.width);
    EXPECT_NE(after.At(barX, barY), kBackground);
}

INSTANTIATE_TEST_SUITE_P(Screens, ProgramRun,
                         ::testing::Values(ScreenCase{"240x320", "1", 240, 320, 1},
                                           ScreenCase{"480x640", "1", 480, 640, 2},
                                           ScreenCase{"240x320", "3", 240, 320, 1}),
                         [](const auto& info) {
                             return std::string(info.param.screen).replace(3, 1, "_") + "_zoom" +
                                    info.param.zoom;
                         });

// Each start puts the program into the desktop's application menu (here the
// folder's own data folder): the program file that ran, which is not in the
// program folder here as under `make run`, and the skin's icon, which is.
TEST(ProgramDesktopMenu, TheStartWritesTheMenuEntryWithTheProgramAndItsIcon) {
    ProgramFolder folder;
    Program program(folder.Path(), {{"VELOTAK_TEST_SCRIPT", folder.Script("s.txt", "close\n")}});
    ASSERT_EQ(program.Wait(), 0);
    const fs::path entry = folder.DataHome() / "applications" / "velotak.desktop";
    std::ifstream in(entry);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const fs::path icon = folder.Path() / "data" / "graphics" / "velotak.png";
    const fs::path ran = fs::canonical(VELOTAK_PROGRAM);
    ASSERT_FALSE(fs::exists(folder.Path() / "velotak"));
    platform::DesktopMenuEntry expected;
    expected.name = u"Velotak";
    expected.program = platform::FromNativePath(ran.string());
    expected.icon = platform::FromNativePath(icon.string());
    expected.categories = u"Network;InstantMessaging;";
    // The launcher's own quoting of the path, whatever the checkout's path holds.
    EXPECT_EQ(text, platform::DesktopEntryText(expected));
    EXPECT_TRUE(fs::is_regular_file(icon));
    EXPECT_EQ(std::distance(fs::directory_iterator(entry.parent_path()), fs::directory_iterator()),
              1);
}

// What a new user of `make run` does: at the first start, through the
// welcome to the account screen, a login and a password typed, saved, and
// "Да" connects the account on the demo network.
TEST(ProgramFirstAccount, ANewUserMakesAnAccountAtTheFirstStartAndSignsIn) {
    std::mutex mutex;
    std::vector<std::string> said;
    localnet::DemoOptions options;
    options.presenceEvery = localnet::Millis(0);
    options.typingEvery = localnet::Millis(0);
    localnet::DemoNetwork network(options, [&](const std::string& line) {
        std::lock_guard lock(mutex);
        said.push_back(line);
    });
    ASSERT_TRUE(network.Start());
    ProgramFolder folder;
    const fs::path shown = folder.Path() / "shown.ppm";
    // Places on the 240 x 320 screen: the welcome's continue button, the
    // login and password boxes, the save button, then the question's "Да";
    // signed in once the network's authorisation request shows its red "Нет".
    std::ostringstream script;
    script << "tap 130 227\nwait 300\n"
           << "tap 120 61\ntext echo\n"
           << "tap 120 146\ntext pw\n"
           << "tap 55 302\nwait 300\n"
           << "tap 40 285\nwait-colour 200 270 CF4840 60000\n"
           << "dump " << shown.string() << "\n"
           << "close\n";
    Program program(folder.Path(),
                    {{"VELOTAK_TEST_SCRIPT", folder.Script("run.txt", script.str())},
                     {"VELOTAK_SCREEN", "240x320"},
                     {"VELOTAK_OVTP_REDIRECT_HOST", "127.0.0.1"},
                     {"VELOTAK_OVTP_REDIRECT_PORTS", std::to_string(network.redirectPort())}});
    ASSERT_EQ(program.Wait(), 0);
    ASSERT_TRUE(program.WaitForLine("dumped " + shown.string(), 0));
    {
        std::lock_guard lock(mutex);
        bool loggedIn = false;
        for (const std::string& line : said) {
            loggedIn = loggedIn || line.rfind("login echo@velotak.ru ", 0) == 0;
        }
        EXPECT_TRUE(loggedIn);
    }
    // Back on the tabs.
    const Picture after = ReadPpm(shown);
    ASSERT_EQ(after.width, 240);
    EXPECT_NE(after.At(60, 320 - 43), kBackground);
}

// How the program ends while the question after a new account's save is up.
struct EndCase {
    const char* name;
    int signal;    // 0: the window is closed
    int exitCode;  // -1: ended by the signal
};

class ProgramEndsAtTheQuestion : public ::testing::TestWithParam<EndCase> {};

// The account is stored when "Сохранить" is tapped: the window closed, or
// the program ended or killed, while "Подключиться к сети сейчас?" is up,
// the account is there at the next start, its password sealed.
TEST_P(ProgramEndsAtTheQuestion, TheAccountIsKept) {
    const EndCase& c = GetParam();
    ProgramFolder folder;
    const fs::path question = folder.Path() / "question.ppm";
    // Places on the 240 x 320 screen: the welcome's continue button, the
    // login and password boxes, the save button.
    std::ostringstream script;
    script << "tap 130 227\nwait 300\n"
           << "tap 120 61\ntext echo\n"
           << "tap 120 146\ntext pw\n"
           << "tap 55 302\n"
           << "wait-colour " << kQuestionYes.x << ' ' << kQuestionYes.y << " 91CBA0 20000\n"
           << "dump " << question.string() << "\n"
           << (c.signal == 0 ? "close\n" : "wait 60000\n");
    Program program(folder.Path(), {{"VELOTAK_TEST_SCRIPT", folder.Script("run.txt", script.str())},
                                    {"VELOTAK_SCREEN", "240x320"}});
    ASSERT_TRUE(program.WaitForLine("dumped " + question.string()));
    if (c.signal != 0) {
        program.Signal(c.signal);
    }
    EXPECT_EQ(program.Wait(), c.exitCode);
    // The question was up: the green "Да" under it.
    const Picture shown = ReadPpm(question);
    ASSERT_EQ(shown.width, 240);
    EXPECT_TRUE(IsGreen(shown.At(kQuestionYes.x, kQuestionYes.y)))
        << std::hex << shown.At(kQuestionYes.x, kQuestionYes.y);

    programrun::StoredDatabase db(folder.Path() / "data" / "vqz.dbs");
    ASSERT_TRUE(db.IsOpen());
    const auto logins = db.Logins();
    ASSERT_EQ(logins.size(), 1u);
    EXPECT_EQ(logins[0].login, u"echo@velotak.ru");
    EXPECT_EQ(logins[0].savePassword, 1);
    EXPECT_EQ(logins[0].autoConnect, 1);
    EXPECT_FALSE(logins[0].password.empty());
    const std::vector<uint8_t> plain = {'p', 0, 'w', 0};
    EXPECT_EQ(std::search(logins[0].password.begin(), logins[0].password.end(), plain.begin(),
                          plain.end()),
              logins[0].password.end());
}

INSTANTIATE_TEST_SUITE_P(Ends, ProgramEndsAtTheQuestion,
                         ::testing::Values(EndCase{"window_closed", 0, 0},
                                           EndCase{"terminated", SIGTERM, 0},
                                           EndCase{"killed", SIGKILL, -1}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ProgramInstance, ASecondStartRaisesTheFirstAndEndsWithZero) {
    ProgramFolder folder;
    Program first(folder.Path(), {{"VELOTAK_TEST_SCRIPT",
                                   folder.Script("first.txt", "wait-raise 20000\nclose\n")}});
    ASSERT_TRUE(first.WaitForLine("first-frame"));

    // Given a script, it would say "first-frame" if it showed a window.
    Program second(folder.Path(),
                   {{"VELOTAK_TEST_SCRIPT", folder.Script("second.txt", "close\n")}});
    EXPECT_EQ(second.Wait(), 0);
    EXPECT_TRUE(second.Lines().empty());

    EXPECT_TRUE(first.WaitForLine("raised"));
    EXPECT_EQ(first.Wait(), 0);

    // The lock went with the first: the next start is a first again.
    Program again(folder.Path(), {{"VELOTAK_TEST_SCRIPT", folder.Script("again.txt", "close\n")}});
    EXPECT_EQ(again.Wait(), 0);
    EXPECT_TRUE(again.WaitForLine("first-frame", 0));
}

TEST(ProgramInstance, CopiesInDifferentFoldersRunSideBySide) {
    ProgramFolder one;
    ProgramFolder two;
    Program first(one.Path(),
                  {{"VELOTAK_TEST_SCRIPT", one.Script("s.txt", "wait-raise 20000\nclose\n")}});
    ASSERT_TRUE(first.WaitForLine("first-frame"));
    Program other(two.Path(), {{"VELOTAK_TEST_SCRIPT", two.Script("s.txt", "close\n")}});
    EXPECT_EQ(other.Wait(), 0);
    EXPECT_TRUE(other.WaitForLine("first-frame", 0));
    first.Signal(SIGTERM);
    EXPECT_EQ(first.Wait(), 0);
    EXPECT_FALSE(first.WaitForLine("raised", 0));
}

// The libraries the program's file names for the loader to load with it.
std::string NeededLibraries() {
    FILE* pipe = popen("readelf -d " VELOTAK_PROGRAM, "r");
    if (pipe == nullptr) {
        return {};
    }
    std::string needed;
    char line[512];
    while (fgets(line, sizeof(line), pipe) != nullptr) {
        if (std::strstr(line, "(NEEDED)") != nullptr) {
            needed += line;
        }
    }
    return pclose(pipe) == 0 ? needed : std::string();
}

// The XML libraries (with what they pull in) and the digest library of the
// ICQ sign-on are loaded once used, after the first frame, not with the
// program.
TEST(ProgramStart, LeavesTheLibrariesTheSplashDoesNotNeedForLater) {
    const std::string needed = NeededLibraries();
    ASSERT_NE(needed.find("libSDL2"), std::string::npos) << needed;
    for (const char* later : {"libxml2", "libxslt", "libnettle"}) {
        EXPECT_EQ(needed.find(later), std::string::npos) << later;
    }
}

// True when the program's own file defines the function (its symbol table).
bool ProgramDefines(const std::string& function) {
    FILE* pipe = popen("nm --defined-only " VELOTAK_PROGRAM, "r");
    if (pipe == nullptr) {
        return false;
    }
    bool found = false;
    char line[1024];
    while (fgets(line, sizeof(line), pipe) != nullptr) {
        std::string_view text(line);
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
            text.remove_suffix(1);
        }
        const size_t blank = text.rfind(' ');
        found = found || (blank != std::string_view::npos && text.substr(blank + 1) == function);
    }
    return pclose(pipe) == 0 && found;
}

// The loader's own account (LD_DEBUG, of the given topics) of a run that
// shows the splash, reads the skin (before the first frame the script sees)
// and closes: its lines that hold `mark`.
std::string LoaderAccountOfARun(const char* topics, const char* mark) {
    ProgramFolder folder;
    const fs::path account = folder.Path() / "loader";
    Program program(folder.Path(),
                    {{"VELOTAK_TEST_SCRIPT", folder.Script("s.txt", "wait 300\nclose\n")},
                     {"LD_DEBUG", topics},
                     {"LD_DEBUG_OUTPUT", account.string()}});
    if (program.Wait() != 0 || !program.WaitForLine("first-frame", 0)) {
        return {};
    }
    std::ifstream in(account.string() + "." + std::to_string(program.Pid()));
    std::string lines;
    for (std::string line; std::getline(in, line);) {
        if (line.find(mark) != std::string::npos) {
            lines += line + "\n";
        }
    }
    return lines;
}

// Every library the loader maps into the program over such a run: those it
// starts with and those loaded later alike, one "file=" line each.
std::string LibrariesMappedOverARun() {
    return LoaderAccountOfARun("files", "file=");
}

// The symbols a command's nm listing names as defined (the last word of each
// line of three, without a version).
std::set<std::string> DefinedSymbols(const std::string& command) {
    std::set<std::string> names;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return names;
    }
    char line[4096];
    while (fgets(line, sizeof(line), pipe) != nullptr) {
        std::istringstream words(line);
        std::string address;
        std::string type;
        std::string name;
        if (words >> address >> type >> name && type.size() == 1) {
            names.insert(name.substr(0, name.find('@')));
        }
    }
    return pclose(pipe) == 0 ? names : std::set<std::string>();
}

// The libraries linked into the program's file (their archives).
std::vector<std::string> LinkedArchives() {
    std::vector<std::string> archives;
    std::istringstream list(VELOTAK_LINKED_ARCHIVES);
    for (std::string archive; std::getline(list, archive, ':');) {
        if (!archive.empty()) {
            archives.push_back(archive);
        }
    }
    return archives;
}

// Every global symbol those libraries define.
std::set<std::string> LinkedSymbols() {
    std::set<std::string> names;
    for (const std::string& archive : LinkedArchives()) {
        const std::set<std::string> defined = DefinedSymbols("nm -g --defined-only " + archive);
        EXPECT_FALSE(defined.empty()) << archive;
        names.insert(defined.begin(), defined.end());
    }
    return names;
}

// The database, sealing, text, image and archive libraries are part of the
// program's file, so that the loader maps and relocates none of them before
// main; libarchive's reader with them, only its 7z format, so that no
// library it is built with (XML, ICU, the C++ runtime through ICU) is ever
// loaded.
TEST(ProgramStart, CarriesTheLibrariesOfTheSplashInItsOwnFile) {
    const std::string needed = NeededLibraries();
    ASSERT_NE(needed.find("libSDL2"), std::string::npos) << needed;
    for (const char* inside : {"libsqlite3", "libsodium", "libfreetype", "libpng", "libjpeg",
                               "libz.", "libbrotli", "libarchive", "libbz2"}) {
        EXPECT_EQ(needed.find(inside), std::string::npos) << inside;
    }
    EXPECT_TRUE(ProgramDefines("archive_read_support_format_7zip"));

    const std::string mapped = LibrariesMappedOverARun();
    ASSERT_NE(mapped.find("libSDL2"), std::string::npos) << mapped;
    std::vector<const char*> never = {"libarchive", "libxml2", "libicu"};
#if !defined(VELOTAK_ADDRESS_SANITIZER) && !defined(VELOTAK_THREAD_SANITIZER)
    // The sanitizer builds link the C++ runtime as a library of its own.
    never.push_back("libstdc++");
#endif
    for (const char* library : never) {
        EXPECT_EQ(mapped.find(library), std::string::npos) << library << "\n" << mapped;
    }
}

// The libraries linked into the program's file keep their symbols to
// themselves: a shared library loaded with the program (libsystemd, through
// SDL2 and libpulse, uses liblzma) binds to its own shared copy, never to the
// program's, so that two builds of one library never meet.
TEST(ProgramStart, ExportsNoneOfTheLibrariesLinkedIntoItsFile) {
    const std::vector<std::string> archives = LinkedArchives();
    ASSERT_TRUE(std::any_of(archives.begin(), archives.end(), [](const std::string& archive) {
        return archive.find("liblzma") != std::string::npos;
    }));
    EXPECT_TRUE(ProgramDefines("lzma_code"));  // linked in, and so to be kept in
    const std::set<std::string> exported = DefinedSymbols("nm -D --defined-only " VELOTAK_PROGRAM);
    ASSERT_FALSE(exported.empty());
    for (const std::string& archive : archives) {
        for (const std::string& name : DefinedSymbols("nm -g --defined-only " + archive)) {
            EXPECT_EQ(exported.count(name), 0u) << name << " of " << archive;
        }
    }
}

// Over a run, no library the loader binds binds a symbol of those libraries
// to the program; where libsystemd is loaded, its liblzma calls go to
// liblzma.
TEST(ProgramStart, BindsNoLoadedLibraryToTheLibrariesLinkedIntoItsFile) {
    const std::set<std::string> linked = LinkedSymbols();
    ASSERT_FALSE(linked.empty());
    const std::string account = LoaderAccountOfARun("files,bindings", "");
    ASSERT_NE(account.find("binding file "), std::string::npos);
    const std::string program = fs::path(VELOTAK_PROGRAM).filename().string();
    const bool systemd = account.find("file=libsystemd") != std::string::npos;
    std::string toProgram;
    std::string systemdLzmaElsewhere;
    std::istringstream lines(account);
    for (std::string line; std::getline(lines, line);) {
        // "binding file <from> [0] to <to> [0]: normal symbol `<name>' [<version>]"
        const size_t from = line.find("binding file ");
        const size_t to = line.find(" to ", from);
        const size_t quote = line.find('`', to);
        const size_t end = line.find('\'', quote + 1);
        if (from == std::string::npos || to == std::string::npos || quote == std::string::npos ||
            end == std::string::npos) {
            continue;
        }
        const std::string target = line.substr(to + 4, line.find(" [", to) - to - 4);
        const std::string symbol = line.substr(quote + 1, end - quote - 1);
        if (fs::path(target).filename() == program && linked.count(symbol) != 0) {
            toProgram += line + "\n";
        }
        if (line.find("libsystemd", from) < to && symbol.rfind("lzma_", 0) == 0 &&
            target.find("liblzma") == std::string::npos) {
            systemdLzmaElsewhere += line + "\n";
        }
    }
    EXPECT_EQ(toProgram, "");
    if (systemd) {
        EXPECT_EQ(systemdLzmaElsewhere, "");
    }
}

TEST(ProgramRunSignals, TerminationClosesTheWindowAndEndsWithZero) {
    ProgramFolder folder;
    Program program(folder.Path(),
                    {{"VELOTAK_TEST_SCRIPT", folder.Script("s.txt", "wait 60000\n")}});
    ASSERT_TRUE(program.WaitForLine("first-frame"));
    program.Signal(SIGTERM);
    EXPECT_EQ(program.Wait(5000), 0);
}

}  // namespace

namespace {

TEST(ProgramRunWithoutDisplay, SaysSoAndEndsWithOneInsteadOfWaitingForever) {
    ProgramFolder folder;
    // SDL's X11 driver opens the session bus before it finds no display, and
    // the bus library keeps a buffer until a shutdown that SDL leaves undone.
    const std::string busLeak = folder.Script("lsan.supp", "leak:libdbus-1.so\n");
    Program program(folder.Path(), {{"SDL_VIDEODRIVER", "x11"},
                                    {"DISPLAY", ":65000"},
                                    {"LSAN_OPTIONS", "suppressions=" + busLeak},
                                    {"VELOTAK_TEST_SCRIPT", folder.Script("s.txt", "close\n")}});
    EXPECT_EQ(program.Wait(), 1);
    EXPECT_TRUE(program.Lines().empty());
}

}  // namespace

namespace {

// A program folder whose skin the program cannot use, and what is left of it.
struct DamagedSkin {
    const char* name;
    // Lays the skin folder out; the graphics link of the folder is gone.
    void (*layOut)(const fs::path& graphics);
};

void LeaveNoSkin(const fs::path&) {}

// The splash is there, so only the skin's failure can keep it from showing.
void GarbleTheArchives(const fs::path& graphics) {
    const fs::path built = fs::path(VELOTAK_DATA_DIR) / "graphics";
    fs::create_directories(graphics);
    fs::create_directory_symlink(built / "QVGA", graphics / "QVGA");
    fs::create_directory_symlink(built / "VGA", graphics / "VGA");
    for (const char* archive : {"qvga.7z", "vga.7z"}) {
        std::ofstream(graphics / archive) << "7z? not an archive at all";
    }
}

class ProgramDamagedSkin : public ::testing::TestWithParam<DamagedSkin> {};

TEST_P(ProgramDamagedSkin, SaysItsFilesAreDamagedBeforeAnyFrameAndEndsWithOne) {
    ProgramFolder folder;
    const fs::path graphics = folder.Path() / "data" / "graphics";
    fs::remove(graphics);
    GetParam().layOut(graphics);
    Program program(folder.Path(),
                    {{"VELOTAK_TEST_SCRIPT", folder.Script("s.txt", "wait 60000\nclose\n")}}, true);
    EXPECT_EQ(program.Wait(), 1);
    const std::vector<std::string>& lines = program.Lines();
    // Offscreen there is no display for the box: its words go to standard error.
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "Фатальная ошибка: Файлы программы были повреждены. Пожалуйста "
                        "переустановите программу."),
              lines.end());
    EXPECT_EQ(std::find(lines.begin(), lines.end(), "first-frame"), lines.end());
}

INSTANTIATE_TEST_SUITE_P(Skins, ProgramDamagedSkin,
                         ::testing::Values(DamagedSkin{"missing", LeaveNoSkin},
                                           DamagedSkin{"unreadable", GarbleTheArchives}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
