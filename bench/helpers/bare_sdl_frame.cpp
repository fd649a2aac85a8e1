// The baseline of the program-level benchmarks: a bare SDL program that
// opens a window the size of the emulated screen with the renderer the
// program uses, presents one frame, says "first-frame" and ends; with the
// argument "idle" it stays, waiting for events, until it is asked to quit.
#include <SDL.h>

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// Drivers with nothing to wait on (offscreen, dummy) are looked at every
// 100 ms, as the program looks at them; the others are waited on.
void WaitForQuit() {
    const char* driver = SDL_GetCurrentVideoDriver();
    const bool sleeps = driver != nullptr && std::strcmp(driver, "offscreen") != 0 &&
                        std::strcmp(driver, "dummy") != 0;
    SDL_Event event;
    for (;;) {
        const int got = sleeps ? SDL_WaitEvent(&event) : SDL_PollEvent(&event);
        if (got == 1 && event.type == SDL_QUIT) {
            return;
        }
        if (got == 0 && !sleeps) {
            SDL_Delay(100);
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    const bool idle = argc > 1 && std::strcmp(argv[1], "idle") == 0;
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "0");
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        return 1;
    }
    const int width = 240;
    const int height = 320;
    SDL_Window* window = SDL_CreateWindow("bare", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED,
                                          width, height, SDL_WINDOW_SHOWN);
    SDL_Renderer* renderer =
        window != nullptr ? SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE) : nullptr;
    SDL_Texture* texture = renderer != nullptr
                               ? SDL_CreateTexture(renderer, SDL_PIXELFORMAT_BGR24,
                                                   SDL_TEXTUREACCESS_STREAMING, width, height)
                               : nullptr;
    if (texture == nullptr) {
        return 1;
    }
    std::vector<unsigned char> pixels(static_cast<size_t>(width) * height * 3, 0xFF);
    SDL_UpdateTexture(texture, nullptr, pixels.data(), width * 3);
    SDL_RenderClear(renderer);
    SDL_RenderCopy(renderer, texture, nullptr, nullptr);
    SDL_RenderPresent(renderer);
    std::printf("first-frame\n");
    std::fflush(stdout);
    if (idle) {
        WaitForQuit();
    }
    SDL_DestroyTexture(texture);
    SDL_DestroyRenderer(renderer);
    SDL_DestroyWindow(window);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return 0;
}
