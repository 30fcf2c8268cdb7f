/* The floor for the window host's CPU use: a bare SDL2 program that streams
 * a 320x200 texture into a window at 70 Hz, with SDL's default renderer and
 * nothing else. Usage: sdl_floor WIDTH HEIGHT SECONDS */
#include <SDL.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

/* Fills a texture with new pixels, presents it and sleeps until the next refresh is due, until the
   given seconds have passed. It then prints the rate reached and the renderer SDL chose, since the
   cost depends on that choice. Closing the window ends the run at once without a report. */
int main(int argc, char** argv) {
    int width = argc > 1 ? atoi(argv[1]) : 960;
    int height = argc > 2 ? atoi(argv[2]) : 720;
    double seconds = argc > 3 ? atof(argv[3]) : 10.0;
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        fprintf(stderr, "sdl_floor: %s\n", SDL_GetError());
        return 1;
    }
    /* Each step runs only if the one before succeeded, so a single test of texture catches all
       three failures. */
    SDL_Window* window = SDL_CreateWindow("sdl_floor", SDL_WINDOWPOS_UNDEFINED,
                                          SDL_WINDOWPOS_UNDEFINED, width, height, 0);
    SDL_Renderer* renderer = window ? SDL_CreateRenderer(window, -1, 0) : NULL;
    SDL_Texture* texture = renderer ? SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888,
                                                        SDL_TEXTUREACCESS_STREAMING, 320, 200)
                                    : NULL;
    if (!texture) {
        fprintf(stderr, "sdl_floor: %s\n", SDL_GetError());
        return 1;
    }
    static uint32_t pixels[320 * 200];
    Uint64 frequency = SDL_GetPerformanceFrequency();
    Uint64 start = SDL_GetPerformanceCounter();
    /* Multiplied before dividing to keep the fraction: a counter of 1,000,000,000 a second gives
       14,268,184 ticks, about 14.27 ms. */
    Uint64 period = frequency * 1000 / 70086; /* one refresh of 70.086 Hz */
    long frames = 0;
    for (;;) {
        SDL_Event event;
        while (SDL_PollEvent(&event))
            if (event.type == SDL_QUIT)
                return 0;
        /* Adding frames moves the pattern one pixel each time, so no two successive uploads are
           alike. */
        for (int i = 0; i < 320 * 200; ++i)
            pixels[i] = 0xFF000000u | (uint32_t)((i + frames) * 2654435761u >> 8);
        SDL_UpdateTexture(texture, NULL, pixels, 320 * 4);
        SDL_RenderClear(renderer);
        SDL_RenderCopy(renderer, texture, NULL, NULL);
        SDL_RenderPresent(renderer);
        ++frames;
        /* Counted from start, not from the last frame, so late or early wake-ups do not add up. */
        Uint64 next = start + (Uint64)frames * period;
        Uint64 now = SDL_GetPerformanceCounter();
        if ((double)(now - start) / frequency >= seconds)
            break;
        /* The values are unsigned, so a late frame would wrap to a huge delay without this test.
           Late frames follow at once until the schedule is met; the delay is cut to whole
           milliseconds. */
        if (next > now)
            SDL_Delay((Uint32)((next - now) * 1000 / frequency));
    }
    double elapsed = (double)(SDL_GetPerformanceCounter() - start) / frequency;
    SDL_RendererInfo info;
    SDL_GetRendererInfo(renderer, &info);
    printf("sdl_floor: %ld frames in %.3f s, %.2f per second, renderer %s\n", frames, elapsed,
           frames / elapsed, info.name);
    return 0;
}
