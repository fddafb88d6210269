// Not a test: the least a launcher window can cost. It opens SDL's video, a
// 1100 x 880 window with an OpenGL 3.3 core context as the launcher asks
// for, clears it once and swaps, says "swapped" and ends. bench_launcher_start
// times it beside the launcher: what is left between the two is the
// launcher's own.
#include <SDL.h>
#include <SDL_opengl.h>

#include <cstdio>

int main(int, char **) {
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        fprintf(stderr, "bare_gl_window: %s\n", SDL_GetError());
        return 1;
    }
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_Window *window = SDL_CreateWindow("bare", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 1100, 880,
                                          SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE);
    SDL_GLContext context = window ? SDL_GL_CreateContext(window) : nullptr;
    if (!context) {
        fprintf(stderr, "bare_gl_window: %s\n", SDL_GetError());
        return 1;
    }
    auto clear_colour = (decltype(&glClearColor))SDL_GL_GetProcAddress("glClearColor");
    auto clear = (decltype(&glClear))SDL_GL_GetProcAddress("glClear");
    if (clear_colour && clear) {
        clear_colour(0.1f, 0.1f, 0.1f, 1);
        clear(GL_COLOR_BUFFER_BIT);
    }
    SDL_GL_SwapWindow(window);
    fprintf(stderr, "swapped\n");
    SDL_GL_DeleteContext(context);
    SDL_DestroyWindow(window);
    SDL_Quit();
    return 0;
}
