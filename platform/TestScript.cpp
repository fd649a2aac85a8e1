#include "platform/TestScript.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "platform/Config.h"
#include "platform/GuiQueue.h"

namespace platform::testscript {
namespace {

using Clock = std::chrono::steady_clock;

struct Script {
    bool loaded = false;
    bool active = false;
    std::deque<std::string> lines;
    bool framePresented = false;
    Clock::time_point notBefore{};
    bool awaitingRaise = false;
    Clock::time_point raiseDeadline{};
    bool raised = false;
    bool live = false;
    bool awaitingColour = false;
    Clock::time_point colourSince{};
    int colourX = 0;
    int colourY = 0;
    std::uint32_t colour = 0;  // 0xRRGGBB
    Clock::time_point colourDeadline{};
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> frame;  // top-down BGR rows, no padding
};

// GUI thread only.
Script& TheScript() {
    static Script script;
    if (!script.loaded) {
        script.loaded = true;
        const std::string path = GetConfig("TEST_SCRIPT", "");
        // Read with C files: this runs before the first frame, and the first
        // C++ file stream would set up the whole standard locale first.
        std::FILE* in = path.empty() ? nullptr : std::fopen(path.c_str(), "r");
        script.active = in != nullptr;
        std::string text;
        char block[4096];
        for (std::size_t got = 0;
             in != nullptr && (got = std::fread(block, 1, sizeof(block), in)) > 0;) {
            text.append(block, got);
        }
        if (in != nullptr) {
            std::fclose(in);
        }
        for (std::size_t at = 0; at < text.size();) {
            const std::size_t end = std::min(text.find('\n', at), text.size());
            const std::string line = text.substr(at, end - at);
            if (!line.empty() && line[0] != '#') {
                script.lines.push_back(line);
            }
            at = end + 1;
        }
    }
    return script;
}

void Say(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

void Push(SDL_Event& event) {
    SDL_PushEvent(&event);
}

void Button(HWND window, Uint32 type, int x, int y) {
    SDL_Event event{};
    event.type = type;
    event.button.windowID = SDL_GetWindowID(window->sdl);
    event.button.button = SDL_BUTTON_LEFT;
    event.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
    event.button.clicks = 1;
    event.button.x = x * window->zoom;
    event.button.y = y * window->zoom;
    Push(event);
}

void Motion(HWND window, int x, int y) {
    SDL_Event event{};
    event.type = SDL_MOUSEMOTION;
    event.motion.windowID = SDL_GetWindowID(window->sdl);
    event.motion.state = SDL_BUTTON_LMASK;
    event.motion.x = x * window->zoom;
    event.motion.y = y * window->zoom;
    Push(event);
}

void Key(HWND window, const std::string& name) {
    for (Uint32 type : {SDL_KEYDOWN, SDL_KEYUP}) {
        SDL_Event event{};
        event.type = type;
        event.key.windowID = SDL_GetWindowID(window->sdl);
        event.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
        event.key.keysym.sym = SDL_GetKeyFromName(name.c_str());
        Push(event);
    }
}

// One event holds at most 31 bytes: a longer text goes as several, each
// ending on a whole UTF-8 character, as a keyboard's input method sends it.
void Text(HWND window, const std::string& text) {
    constexpr size_t kRoom = SDL_TEXTINPUTEVENT_TEXT_SIZE - 1;
    for (size_t start = 0; start < text.size();) {
        size_t end = std::min(text.size(), start + kRoom);
        // Back off continuation bytes (10xxxxxx) so that no character is cut.
        while (end < text.size() && end > start &&
               (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) {
            --end;
        }
        if (end == start) {
            end = std::min(text.size(), start + kRoom);  // not UTF-8: cut where it falls
        }
        SDL_Event event{};
        event.type = SDL_TEXTINPUT;
        event.text.windowID = SDL_GetWindowID(window->sdl);
        std::memcpy(event.text.text, text.data() + start, end - start);
        Push(event);
        start = end;
    }
}

void Close(HWND window) {
    SDL_Event event{};
    event.type = SDL_WINDOWEVENT;
    event.window.windowID = SDL_GetWindowID(window->sdl);
    event.window.event = SDL_WINDOWEVENT_CLOSE;
    Push(event);
}

bool Dump(const Script& script, const std::string& path) {
    std::ofstream out(path, std::ios::binary);
    out << "P6\n" << script.width << ' ' << script.height << "\n255\n";
    for (std::size_t i = 0; i + 2 < script.frame.size(); i += 3) {
        const char rgb[3] = {static_cast<char>(script.frame[i + 2]),
                             static_cast<char>(script.frame[i + 1]),
                             static_cast<char>(script.frame[i])};
        out.write(rgb, 3);
    }
    return out.good();
}

[[noreturn]] void Fail(const std::string& why) {
    std::fprintf(stderr, "test script: %s\n", why.c_str());
    std::_Exit(3);
}

// Runs one command; false when it was not understood.
bool Run(Script& script, HWND window, const std::string& line) {
    std::istringstream in(line);
    std::string command;
    in >> command;
    int x = 0;
    int y = 0;
    int ms = 0;
    if (command == "tap" && in >> x >> y) {
        Button(window, SDL_MOUSEBUTTONDOWN, x, y);
        Button(window, SDL_MOUSEBUTTONUP, x, y);
    } else if (command == "press" && in >> x >> y) {
        Button(window, SDL_MOUSEBUTTONDOWN, x, y);
    } else if (command == "move" && in >> x >> y) {
        Motion(window, x, y);
    } else if (command == "release" && in >> x >> y) {
        Button(window, SDL_MOUSEBUTTONUP, x, y);
    } else if (command == "key" && in >> command) {
        Key(window, command);
    } else if (command == "text" && line.size() > 5) {
        Text(window, line.substr(5));
    } else if (command == "wait" && in >> x) {
        script.notBefore = Clock::now() + std::chrono::milliseconds(x);
    } else if (command == "dump" && in >> command) {
        if (!Dump(script, command)) {
            Fail("cannot write " + command);
        }
        Say("dumped " + command);
    } else if (command == "wait-raise" && in >> x) {
        script.awaitingRaise = true;
        script.raiseDeadline = Clock::now() + std::chrono::milliseconds(x);
    } else if (command == "wait-colour" && in >> x >> y >> command >> ms) {
        script.awaitingColour = true;
        script.colourX = x;
        script.colourY = y;
        script.colour = static_cast<std::uint32_t>(std::strtoul(command.c_str(), nullptr, 16));
        script.colourSince = Clock::now();
        script.colourDeadline = script.colourSince + std::chrono::milliseconds(ms);
    } else if (command == "live") {
        script.live = true;
    } else if (command == "close") {
        Close(window);
    } else {
        return false;
    }
    return true;
}

int MillisecondsUntil(Clock::time_point when) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(when - Clock::now()).count();
    return left <= 0 ? 0 : static_cast<int>(left);
}

bool ShowsColour(const Script& script) {
    if (script.colourX < 0 || script.colourY < 0 || script.colourX >= script.width ||
        script.colourY >= script.height) {
        return false;
    }
    const std::size_t i =
        (static_cast<std::size_t>(script.colourY) * script.width + script.colourX) * 3;
    const std::uint32_t shown =
        (script.frame[i + 2] << 16) | (script.frame[i + 1] << 8) | script.frame[i];
    return shown == script.colour;
}

// Looked at again this often while the colour is awaited.
constexpr int kColourPollMs = 20;

}  // namespace

bool Active() {
    return TheScript().active;
}

int Step(HWND window) {
    Script& script = TheScript();
    if (!script.active || window == nullptr || !script.framePresented) {
        return -1;
    }
    if (script.awaitingRaise) {
        if (script.raised) {
            script.awaitingRaise = false;
        } else if (Clock::now() >= script.raiseDeadline) {
            Fail("the window was not raised");
        } else {
            return std::max(1, MillisecondsUntil(script.raiseDeadline));
        }
    }
    if (script.awaitingColour) {
        if (ShowsColour(script)) {
            script.awaitingColour = false;
            const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(
                Clock::now() - script.colourSince);
            Say("colour " + std::to_string(script.colourX) + " " + std::to_string(script.colourY) +
                " " + std::to_string(waited.count()));
        } else if (Clock::now() >= script.colourDeadline) {
            Fail("the colour did not show at " + std::to_string(script.colourX) + " " +
                 std::to_string(script.colourY));
        } else {
            return std::clamp(MillisecondsUntil(script.colourDeadline), 1, kColourPollMs);
        }
    }
    if (Clock::now() < script.notBefore) {
        return std::max(1, MillisecondsUntil(script.notBefore));
    }
    if (script.lines.empty()) {
        return -1;
    }
    const std::string line = script.lines.front();
    script.lines.pop_front();
    if (!Run(script, window, line)) {
        Fail("not understood: " + line);
    }
    return 0;
}

void StepLive(HWND window) {
    if (TheScript().live) {
        Step(window);
    }
}

void OnPresent(const std::uint8_t* first, int stride, int width, int height) {
    Script& script = TheScript();
    if (!script.active) {
        return;
    }
    // Said as soon as the frame is on the screen: the copy below is the
    // script's own, for its probes, and no part of the program's start.
    if (!script.framePresented) {
        script.framePresented = true;
        Say("first-frame");
    }
    script.width = width;
    script.height = height;
    script.frame.resize(static_cast<std::size_t>(width) * height * 3);
    for (int row = 0; row < height; ++row) {
        std::memcpy(script.frame.data() + static_cast<std::size_t>(row) * width * 3,
                    first + static_cast<std::size_t>(row) * stride,
                    static_cast<std::size_t>(width) * 3);
    }
}

void OnRaised() {
    Script& script = TheScript();
    if (script.active) {
        script.raised = true;
        Say("raised");
    }
}

}  // namespace platform::testscript
