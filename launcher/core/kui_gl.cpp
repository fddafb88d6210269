// The launcher's own OpenGL calls (see kui_gl.h).
#include "launcher/core/kui_gl.h"

#include <SDL.h>

#include <cstdio>

kui_gl_calls kui_gl;

bool kui_gl_load(char *msg, size_t size) {
#define KUI_GL_LOAD(name)                                                                   \
    if (!(kui_gl.name = (decltype(kui_gl.name))SDL_GL_GetProcAddress(#name))) {             \
        if (msg && size) snprintf(msg, size, "the OpenGL context lacks %s: %s", #name, SDL_GetError()); \
        return false;                                                                       \
    }
    KUI_GL_CALLS(KUI_GL_LOAD)
#undef KUI_GL_LOAD
    return true;
}
