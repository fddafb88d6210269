// The few OpenGL calls the launcher makes itself (clearing, its textures, a
// read-back of the picture), found through SDL once the launcher's context
// exists. The program does not link the system's OpenGL library for them:
// SDL loads it with the context, and a run that opens no launcher (a headless
// run) never maps it.
#pragma once

#include <SDL_opengl.h>

#include <cstddef>

#define KUI_GL_CALLS(X)                                                                                      \
    X(glClear) X(glClearColor) X(glEnable) X(glScissor) X(glViewport) X(glPixelStorei) X(glReadPixels)      \
    X(glGenTextures) X(glDeleteTextures) X(glBindTexture) X(glTexParameteri) X(glTexImage2D)

struct kui_gl_calls {
#define KUI_GL_MEMBER(name) decltype(&::name) name;
    KUI_GL_CALLS(KUI_GL_MEMBER)
#undef KUI_GL_MEMBER
};
extern kui_gl_calls kui_gl;

// Finds the calls in the current context: false with the missing call named
// in msg.
bool kui_gl_load(char *msg, size_t size);
