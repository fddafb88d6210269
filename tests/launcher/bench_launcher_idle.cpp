// Not a test: prints what the launcher costs at rest and how soon it answers
// a key. The program's launcher runs on the demo under an Xvfb of its own
// (Mesa's software OpenGL) at 1100 x 880, three times:
//   - with a script that only waits (a running script draws every frame, as
//     anything moving does): its frames a second over 600 frames and the CPU
//     it used (all its threads, the renderer's included);
//   - at rest on the dashboard, no script and no input: the CPU it used over
//     the given seconds, once the second after its start has settled;
//   - at rest, pressed Tab a few times through the X server (XTEST), each
//     press once the launcher had slept a while: the time from the press to
//     the first frame it draws after it (the server's DAMAGE report), and
//     whether that frame shows the press (read back from the server).
// The machine's load is printed beside the figures.
//
//   bench_launcher_idle [seconds [program]]   (default 10, the demo's test
//                                              program of this build)
#include <dlfcn.h>
#include <sys/select.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "kit/launcher_runner.h"

// After the test kit: Xlib's macros (None, Bool) would break its headers.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

namespace {

// User and system CPU seconds of the process, all its threads.
double cpu_seconds(pid_t pid) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    size_t close = text.rfind(')');
    if (close == std::string::npos) return -1;
    std::istringstream rest(text.substr(close + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && rest >> field; i++) {
        if (i == 14) utime = strtoull(field.c_str(), nullptr, 10);
        if (i == 15) stime = strtoull(field.c_str(), nullptr, 10);
    }
    return (double)(utime + stime) / (double)sysconf(_SC_CLK_TCK);
}

// Waits until the program's error output has the line; false after a minute.
bool wait_for(const std::string &path, const std::string &line) { return kit_seconds_until(path, line, kit_now(), 5) >= 0; }

void sleep_s(double s) { std::this_thread::sleep_for(std::chrono::microseconds((long long)(s * 1e6))); }

void stop(window_process &run) {
    kill(run.pid, SIGTERM);
    window_wait(run);
}

// The top-level window whose name ends in " - Launcher", or 0.
Window launcher_window(Display *d) {
    Window root = DefaultRootWindow(d), parent = 0, *children = nullptr;
    unsigned int n = 0;
    Window found = 0;
    if (!XQueryTree(d, root, &root, &parent, &children, &n)) return 0;
    for (unsigned int i = 0; i < n && !found; i++) {
        char *name = nullptr;
        if (XFetchName(d, children[i], &name) && name) {
            const char *end = " - Launcher";
            size_t a = strlen(name), b = strlen(end);
            if (a >= b && !strcmp(name + a - b, end)) found = children[i];
            XFree(name);
        }
    }
    if (children) XFree(children);
    return found;
}

// A digest of the window's picture as the server holds it.
uint64_t picture(Display *d, Window w, int width, int height) {
    XImage *image = XGetImage(d, w, 0, 0, (unsigned)width, (unsigned)height, AllPlanes, ZPixmap);
    if (!image) return 0;
    uint64_t h = 1469598103934665603ull;
    const size_t bytes = (size_t)image->bytes_per_line * (size_t)image->height;
    for (size_t i = 0; i + 8 <= bytes; i += 8) {
        uint64_t v;
        memcpy(&v, image->data + i, 8);
        h = (h ^ v) * 1099511628211ull;
    }
    XDestroyImage(image);
    return h;
}

using fake_key_fn = int (*)(Display *, unsigned int, Bool, unsigned long);
using damage_query_fn = Bool (*)(Display *, int *, int *);
using damage_create_fn = XID (*)(Display *, Drawable, int);

// Waits for the next drawing into the window the server reports (a damage
// event); false after `seconds`.
bool next_drawing(Display *d, int damage_event, double seconds) {
    const double end = kit_now() + seconds;
    for (;;) {
        while (XPending(d)) {
            XEvent e;
            XNextEvent(d, &e);
            if (e.type == damage_event) return true;
        }
        const double left = end - kit_now();
        if (left <= 0) return false;
        fd_set fds;
        FD_ZERO(&fds);
        FD_SET(ConnectionNumber(d), &fds);
        timeval tv = {0, (long)(std::min(left, 0.01) * 1e6)};
        select(ConnectionNumber(d) + 1, &fds, nullptr, nullptr, &tv);
    }
}

struct key_figures {
    std::vector<double> ms;  // press to the next frame on the screen; -1: none within a second
    int shown = 0;           // presses whose next frame showed them
};

// Presses Tab `presses` times, each once the launcher has been at rest a
// while, and times each press to the first frame the program draws after
// it (the X server reports the window's drawing); that frame is then read
// back to see that it shows the press. Empty when the window, XTEST or
// DAMAGE could not be reached.
key_figures key_latencies(const std::string &display, int presses) {
    key_figures out;
    void *xtst = dlopen("libXtst.so.6", RTLD_NOW), *xdamage = dlopen("libXdamage.so.1", RTLD_NOW);
    fake_key_fn fake_key = xtst ? (fake_key_fn)dlsym(xtst, "XTestFakeKeyEvent") : nullptr;
    damage_query_fn damage_query = xdamage ? (damage_query_fn)dlsym(xdamage, "XDamageQueryExtension") : nullptr;
    damage_create_fn damage_create = xdamage ? (damage_create_fn)dlsym(xdamage, "XDamageCreate") : nullptr;
    Display *d = fake_key && damage_query && damage_create ? XOpenDisplay(display.c_str()) : nullptr;
    int damage_base = 0, damage_error = 0;
    Window w = d && damage_query(d, &damage_base, &damage_error) ? launcher_window(d) : 0;
    XWindowAttributes a = {};
    if (w && XGetWindowAttributes(d, w, &a)) {
        damage_create(d, w, 0);  // every drawing reported
        XSetInputFocus(d, w, RevertToParent, CurrentTime);
        XSync(d, False);
        const unsigned int tab = XKeysymToKeycode(d, XK_Tab);
        for (int i = 0; i < presses; i++) {
            // Long enough at rest for the launcher to have gone to sleep.
            sleep_s(1.6 + 0.13 * i);
            const uint64_t before = picture(d, w, a.width, a.height);
            while (XPending(d)) {
                XEvent e;
                XNextEvent(d, &e);
            }
            fake_key(d, tab, True, 0);
            fake_key(d, tab, False, 0);
            XFlush(d);
            const double t0 = kit_now();
            const bool drawn = next_drawing(d, damage_base, 1);
            const double t1 = kit_now();
            out.ms.push_back(drawn ? (t1 - t0) * 1000 : -1);
            // The drawing is a frame put whole; wait for its end before reading.
            sleep_s(0.05);
            if (drawn && picture(d, w, a.width, a.height) != before) out.shown++;
        }
    }
    if (d) XCloseDisplay(d);
    if (xtst) dlclose(xtst);
    if (xdamage) dlclose(xdamage);
    return out;
}

}  // namespace

int main(int argc, char **argv) {
    int seconds = argc > 1 ? atoi(argv[1]) : 10;
    if (seconds <= 0) seconds = 10;
    const std::string program = argc > 2 ? argv[2] : DEMO_PROGRAM;
    kit_xvfb server;
    if (server.display.empty()) {
        fprintf(stderr, "bench_launcher_idle: Xvfb did not start\n");
        return 1;
    }
    printf("launcher, 1100 x 880 on Xvfb, software OpenGL (load average %s)\n", kit_load_average().c_str());

    // A running script: every frame is drawn.
    {
        kit_program_dir p(program, ASSETS);
        mkdir((p / "out").c_str(), 0755);
        std::string script = "LNG_SCRIPT=wait:120;shot:out/a.png;wait:600;shot:out/b.png;wait:1000000";
        window_process run = window_start(p.exe, {DEMO_ROM}, kit_launcher_env(server.display, {script}), p.dir);
        if (!wait_for(run.err_path, "shot -> out/a.png")) {
            fprintf(stderr, "bench_launcher_idle: the launcher did not come up\n%s", slurp(run.err_path).c_str());
            kill(run.pid, SIGKILL);
            window_wait(run);
            return 1;
        }
        double t0 = kit_now(), c0 = cpu_seconds(run.pid);
        bool second = wait_for(run.err_path, "shot -> out/b.png");
        double t1 = kit_now(), c1 = cpu_seconds(run.pid);
        stop(run);
        if (!second) {
            fprintf(stderr, "bench_launcher_idle: the 600 frames did not finish\n");
            return 1;
        }
        printf("  animating (a script): 600 frames in %.2f s: %.1f frames a second, %.2f ms of CPU a frame, "
               "%.2f cores\n",
               t1 - t0, 600 / (t1 - t0), (c1 - c0) * 1000 / 600, (c1 - c0) / (t1 - t0));
    }

    // At rest: the dashboard, no script, no input.
    {
        kit_program_dir p(program, ASSETS);
        window_process run =
            window_start(p.exe, {DEMO_ROM}, kit_launcher_env(server.display, {"LNG_BOOT_TIMING=1"}), p.dir);
        if (!wait_for(run.err_path, "kui:first_swap")) {
            fprintf(stderr, "bench_launcher_idle: the launcher did not come up\n%s", slurp(run.err_path).c_str());
            kill(run.pid, SIGKILL);
            window_wait(run);
            return 1;
        }
        sleep_s(2);
        double t0 = kit_now(), c0 = cpu_seconds(run.pid);
        sleep_s(seconds);
        double t1 = kit_now(), c1 = cpu_seconds(run.pid);
        printf("  at rest: %.2f cores over %.1f s\n", (c1 - c0) / (t1 - t0), t1 - t0);

        key_figures keys = key_latencies(server.display, 7);
        stop(run);
        if (keys.ms.empty()) {
            printf("  key to screen: not measured (no launcher window, XTEST or DAMAGE)\n");
        } else {
            std::string list;
            for (double v : keys.ms) list += " " + (v < 0 ? std::string("none") : std::to_string((int)(v + 0.5)));
            std::vector<double> sorted = keys.ms;
            std::sort(sorted.begin(), sorted.end());
            printf("  key to the next frame on the screen, at rest: median %.1f ms, worst %.1f ms (ms:%s); %d of %zu "
                   "frames showed the key\n",
                   sorted[sorted.size() / 2], sorted.back(), list.c_str(), keys.shown, keys.ms.size());
        }
    }
    return 0;
}
