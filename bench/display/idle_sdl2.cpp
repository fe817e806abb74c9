// The peer of the idle-memory benchmark (idle_memory.py): an SDL2 window of
// the given size at (0, 0), its surface (SDL's X11 frame buffer: an MIT-SHM
// image of the window's size) filled with one colour and shown, then
// nothing until the process is ended.
//
//   bench_display_idle_sdl2 WIDTH HEIGHT
#include <SDL.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char **argv) {
    if (argc < 3) {
        fprintf(stderr, "usage: %s WIDTH HEIGHT\n", argv[0]);
        return 2;
    }
    const int width = atoi(argv[1]), height = atoi(argv[2]);
    // SDL's own frame buffer, not a texture through a renderer it may pick.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        fprintf(stderr, "%s\n", SDL_GetError());
        return 1;
    }
    SDL_Window *win = SDL_CreateWindow("idle", 0, 0, width, height, SDL_WINDOW_SHOWN);
    SDL_Surface *surface = win ? SDL_GetWindowSurface(win) : nullptr;
    if (!surface) {
        fprintf(stderr, "%s\n", SDL_GetError());
        return 1;
    }
    SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0x20, 0x40, 0xD0));
    SDL_UpdateWindowSurface(win);
    printf("ready\n");
    fflush(stdout);
    // Idle as a program waiting for its user: events only.
    for (;;) {
        SDL_Event ev;
        if (SDL_WaitEvent(&ev) && ev.type == SDL_QUIT) break;
    }
    SDL_DestroyWindow(win);
    SDL_Quit();
    return 0;
}
