// The window on a real X server: Xvfb, started here on a display of its
// own, and keys typed with xdotool. The window maps at 768 x 720 with the
// demo's title, F12 saves numbered screenshots that a second run does not
// overwrite, F11 goes full screen and is kept in config.ini, the runtime menu
// is walked row by row with keys and a controller, offline and online, and
// the run ends cleanly. Skipped with a message when Xvfb or xdotool is
// missing.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "qa_client.h"
#include "support/picture_compare.h"
#include "support/xvfb.h"
#include "window_process.h"

namespace {

// Polls `ready` every 50 ms for at most `seconds` (a bound against a hang,
// not a timing expectation).
template <typename F>
bool eventually(F ready, double seconds = 60) {
    auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < until) {
        if (ready()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return ready();
}

// Pixels inside the box [x0, x1) x [y0, y1) of two pictures of one size
// that differ by more than `tolerance` in some channel; -1 when either cannot
// be read or the sizes differ.
long pixels_apart(const std::string &a, const std::string &b, int tolerance, int x0, int y0, int x1, int y1) {
    picture pa, pb;
    if (!picture_load(a, pa) || !picture_load(b, pb) || pa.width != pb.width || pa.height != pb.height) return -1;
    return picture_pixels_apart(pa, pb, tolerance, {x0, y0, x1, y1});
}

// The demo build's title: the image's name ("Voltan Rising" is the game's).
const char *const demo_title = "demo";

struct x_session {
    std::string xdotool;
    std::string display;
    temp_dir dir;
    std::string exe = window_program_in(DEMO_PROGRAM, dir);
    std::vector<std::string> extra_env;  // the program's, besides the drivers

    std::vector<std::string> env() const {
        // The X11, GL and D-Bus libraries that SDL opens keep blocks to the
        // end of the process, which the leak checker of a sanitizer build
        // would report; the dummy-driver runs check the program's own.
        // X11 named outright: were the connection to fail at start, SDL
        // would otherwise go on with a driver that has no window at all.
        std::vector<std::string> env = {"DISPLAY=" + display, "SDL_VIDEODRIVER=x11", "SDL_AUDIODRIVER=dummy",
                                        "TOBRIN_NO_LAUNCHER=1", "LSAN_OPTIONS=detect_leaks=0"};
        env.insert(env.end(), extra_env.begin(), extra_env.end());
        return env;
    }
    // xdotool's output, or "" when it failed.
    std::string tool(std::vector<std::string> args) {
        temp_dir out;
        window_result r = window_run(xdotool, args, env(), out);
        return r.status == 0 ? r.out : "";
    }
    // The program's window once it is mapped. A sanitizer build on a busy
    // machine can take long to get there, so the bound is generous; a
    // program that ended stops the wait at once.
    std::string find_window(const window_process &p, int seconds = 300) {
        std::string id;
        eventually(
            [&] {
                id = tool({"search", "--onlyvisible", "--name", demo_title});
                return !id.empty() || !window_running(p);
            },
            seconds);
        return id.substr(0, id.find('\n'));
    }
    // The program started with `args` and its mapped window. A sanitizer
    // build on a loaded machine now and then never maps its window; a run
    // that shows none within its bound (or ended) is ended and started
    // again, three starts at the most, and none is left running.
    std::string start_window(window_process &p, const std::vector<std::string> &args) {
        for (int start = 0; start < 3; start++) {
            p = window_start(exe, args, env(), dir);
            std::string window = find_window(p, 120);
            if (!window.empty()) return window;
            if (window_running(p)) kill(p.pid, SIGKILL);
            window_wait(p);
        }
        return "";
    }
    // A key pressed in the window. Sent to the window alone, a key leaves
    // the server's own keymap showing it up, and SDL releases any key that
    // keymap shows up whenever it squares its state with it (on a focus
    // change or a keymap notice, which a loaded server sends at its own
    // times), so a press could be lost before the loop read it. The key is
    // therefore also pressed on the server's keyboard itself (XTEST), which
    // goes to the focused window; there is no window manager to focus it, so
    // the focus is set first.
    void key_down(const std::string &window, const char *key) {
        tool({"windowfocus", window});
        tool({"keydown", key});
        tool({"keydown", "--window", window, key});
    }
    void key_up(const std::string &window, const char *key) {
        tool({"keyup", key});
        tool({"keyup", "--window", window, key});
    }
    // A key held until `done` (the loop reads the keyboard's state once a
    // pass, so it must see the key down).
    template <typename F>
    bool press(const std::string &window, const char *key, F done) {
        key_down(window, key);
        bool ok = eventually(done);
        key_up(window, key);
        return ok;
    }
    // Holds a key the way a finger does, for a game that reads it each frame:
    // pressed again on every try.
    template <typename F>
    bool hold(const std::string &window, const char *key, F done) {
        bool ok = eventually([&] {
            key_down(window, key);
            return done();
        });
        key_up(window, key);
        return ok;
    }
    // A key pressed and let go at once, on the server's keyboard (XTEST) into
    // the focused window, as fast as a tap can be: the window must act on it
    // although the key is up again before the loop reads the keyboard.
    void tap(const std::string &window, const char *key) {
        tool({"windowfocus", window});
        tool({"key", key});
    }
    // The window is presenting once its first frame's capture exists.
    bool presenting(const char *capture) {
        return eventually([&] { return plat_file_exists((dir / capture).c_str()); });
    }
};

// An X server and a session on it for each test; skipped without the tools.
struct WindowXvfb : ::testing::Test {
    std::unique_ptr<support_xvfb> server;
    x_session s;
    void SetUp() override {
        std::string xvfb_program = support_find_tool("Xvfb"), xdotool = support_find_tool("xdotool");
        if (xvfb_program.empty() || xdotool.empty()) GTEST_SKIP() << "Xvfb or xdotool is not installed";
        server = std::make_unique<support_xvfb>();
        ASSERT_FALSE(server->display.empty()) << "Xvfb did not start";
        s.xdotool = xdotool;
        s.display = server->display;
    }
};

TEST_F(WindowXvfb, MapsTakesScreenshotsGoesFullScreenAndEnds) {

    // First run: the window, a capture of its output, F12, F11.
    window_process p;
    std::string window = s.start_window(p, {DEMO_ROM, "--present-out", "out.png", "--present-every", "100000"});
    ASSERT_FALSE(window.empty()) << slurp(p.err_path);
    ASSERT_TRUE(s.presenting("out_00001.png"));
    std::string geometry = s.tool({"getwindowgeometry", window});
    EXPECT_NE(geometry.find("Geometry: 768x720"), std::string::npos) << geometry;
    EXPECT_EQ(s.tool({"getwindowname", window}), std::string(demo_title) + "\n");
    EXPECT_TRUE(s.press(window, "F12", [&] { return plat_file_exists((s.dir / "cyc_shot_0000.png").c_str()); }));
    EXPECT_TRUE(s.press(window, "F11", [&] {
        return slurp(s.dir / "config.ini").find("Fullscreen = 1\n") != std::string::npos;
    }));
    kill(p.pid, SIGTERM);  // SDL turns it into a quit event
    EXPECT_EQ(window_wait(p), 0) << slurp(p.err_path);
    std::string out = slurp(p.out_path);
    EXPECT_NE(out.find("saved cyc_shot_0000.png\n"), std::string::npos) << out;
    EXPECT_FALSE(plat_file_exists((s.dir / "cyc_shot_0001.png").c_str())) << "one press, one screenshot";
    // The real window's output, read back before it was shown: the demo's
    // first frame at three times its size (tests/window/xvfb_first_frame.png).
    EXPECT_EQ(file_hash(s.dir / "out_00001.png"), file_hash(PINNED_FIRST_FRAME));

    // Second run: the earlier screenshot stays, the next number is used.
    window = s.start_window(p, {DEMO_ROM, "--present-out", "again.png", "--present-every", "100000"});
    ASSERT_FALSE(window.empty()) << slurp(p.err_path);
    ASSERT_TRUE(s.presenting("again_00001.png"));
    EXPECT_TRUE(s.press(window, "F12", [&] { return plat_file_exists((s.dir / "cyc_shot_0001.png").c_str()); }));
    kill(p.pid, SIGTERM);
    EXPECT_EQ(window_wait(p), 0);
    EXPECT_NE(file_hash(s.dir / "cyc_shot_0000.png"), 0u);
}

// Right held by xdotool in the real window reaches the game: the QA server
// reads the demo's pad byte ($01) and the ball's x ($03), which a held
// direction moves two pixels a frame. Its "ui" screenshot is the window.
TEST_F(WindowXvfb, HeldKeyShowsThroughTheQaServer) {
    uint16_t port = free_tcp_port();
    window_process p;
    std::string window = s.start_window(p, {DEMO_ROM, "--tcp", std::to_string(port)});
    ASSERT_FALSE(window.empty()) << slurp(p.err_path);
    ASSERT_TRUE(eventually([&] { return slurp(p.out_path).find("[cyc tcp] listening") != std::string::npos; }));
    connection c(port);
    auto sample = [&](int *pad, int *x) {
        c.send("{\"cmd\":\"read_ram\",\"addr\":1,\"len\":3}\nping\n");
        std::string hex = hex_of(c.line());
        long frame = frame_of(c.line());
        *pad = hex.size() == 6 ? std::stoi(hex.substr(0, 2), nullptr, 16) : -1;
        *x = hex.size() == 6 ? std::stoi(hex.substr(4, 2), nullptr, 16) : -1;
        return frame;
    };
    int pad = 0, x1 = 0, x2 = 0;
    long f1 = 0, f2 = 0;
    bool pressed = s.hold(window, "Right", [&] {
        f1 = sample(&pad, &x1);
        if (pad != 0x01) return false;
        frame_after(c, f1 + 5);
        f2 = sample(&pad, &x2);
        return pad == 0x01;
    });
    EXPECT_TRUE(pressed);
    EXPECT_GT(f2, f1);
    EXPECT_EQ((x2 - x1 + 256) % 256, (2 * (f2 - f1)) % 256) << "the ball ran right while Right was held";
    EXPECT_TRUE(byte_seen(c, 1, 0xFF, 0x00, 600)) << "released";
    EXPECT_EQ(c.ask("{\"cmd\":\"screenshot\",\"layer\":\"ui\",\"path\":\"window.png\"}"),
              "{\"id\":0,\"ok\":true,\"path\":\"window.png\",\"size\":[768,720]}");
    EXPECT_EQ(c.ask("quit"), "{\"id\":0,\"ok\":true}");
    EXPECT_EQ(window_wait(p), 0) << slurp(p.err_path);
}

// On the 1280 x 1024 screen the menu offers window scales up to 4 (960
// lines of 1024): a window kept at 8 from a larger screen opens at 4, its
// menu's row shows 4 and no step goes past it; the settings file keeps the 8
// until the player picks another scale.
TEST_F(WindowXvfb, TheMenuOffersTheWindowScalesThatFitTheScreen) {
    put_file(s.dir / "config.ini", "[Display]\nWindowScale = 8\n");
    const std::string at_4 = "{\"id\":0,\"ok\":true,\"path\":\"scale.png\",\"size\":[1024,960]}";
    const std::string at_3 = "{\"id\":0,\"ok\":true,\"path\":\"scale.png\",\"size\":[768,720]}";
    for (bool step : {false, true}) {
        SCOPED_TRACE(step ? "a step down in the menu" : "no change");
        uint16_t port = free_tcp_port();
        window_process p;
        std::string window = s.start_window(p, {DEMO_ROM, "--tcp", std::to_string(port)});
        ASSERT_FALSE(window.empty()) << slurp(p.err_path);
        ASSERT_TRUE(eventually([&] { return slurp(p.out_path).find("[cyc tcp] listening") != std::string::npos; }));
        connection c(port);
        auto window_size = [&] {
            return c.ask("{\"cmd\":\"screenshot\",\"layer\":\"ui\",\"path\":\"scale.png\"}");
        };
        auto logs = [&] { return "stdout:\n" + slurp(p.out_path) + "\nstderr:\n" + slurp(p.err_path); };
        EXPECT_EQ(window_size(), at_4) << logs();
        for (const char *nav : {"\"open\":true", "\"nav\":\"accept\"", "\"nav\":\"down\"", "\"nav\":\"right\""})
            EXPECT_EQ(c.ask(std::string("{\"cmd\":\"menu\",") + nav + "}").rfind("{\"id\":0,\"ok\":true", 0), 0u) << nav;
        // The game stands still while the menu is open; the window still
        // presents, and its pictures after the step show any new size.
        for (int shot = 0; shot < 3; shot++) EXPECT_EQ(window_size(), at_4) << shot << "\n" << logs();
        if (step) {
            EXPECT_EQ(c.ask("{\"cmd\":\"menu\",\"nav\":\"left\"}").rfind("{\"id\":0,\"ok\":true", 0), 0u);
            EXPECT_TRUE(eventually([&] { return window_size() == at_3; }, 30)) << window_size() << "\n" << logs();
        }
        EXPECT_EQ(c.ask("quit"), "{\"id\":0,\"ok\":true}");
        EXPECT_EQ(window_wait(p), 0) << logs();
        const std::string kept = step ? "WindowScale = 3\n" : "WindowScale = 8\n";
        EXPECT_NE(slurp(s.dir / "config.ini").find(kept), std::string::npos) << slurp(s.dir / "config.ini");
    }
}

// Escape typed into the real window opens the runtime menu over the game
// and closes it again; what the window shows with the menu open is pinned
// (tests/window/xvfb_menu.png).
TEST_F(WindowXvfb, EscapeOpensTheMenu) {
    uint16_t port = free_tcp_port();
    window_process p;
    std::string window = s.start_window(p, {DEMO_ROM, "--tcp", std::to_string(port)});
    ASSERT_FALSE(window.empty()) << slurp(p.err_path);
    ASSERT_TRUE(eventually([&] { return slurp(p.out_path).find("[cyc tcp] listening") != std::string::npos; }));
    connection c(port);
    auto menu_open = [&] { return c.ask("{\"cmd\":\"state\"}").find("\"menu_open\":true") != std::string::npos; };
    EXPECT_TRUE(s.press(window, "Escape", menu_open));
    EXPECT_EQ(c.ask("{\"cmd\":\"screenshot\",\"layer\":\"ui\",\"path\":\"menu.png\"}"),
              "{\"id\":0,\"ok\":true,\"path\":\"menu.png\",\"size\":[768,720]}");
    EXPECT_TRUE(s.press(window, "Escape", [&] { return !menu_open(); }));
    EXPECT_EQ(c.ask("quit"), "{\"id\":0,\"ok\":true}");
    EXPECT_EQ(window_wait(p), 0) << slurp(p.err_path);
    // The game ran for a moment first, and shows dimmed around the menu's
    // window (720 x 672 in the middle), which lets 2 % of it through: inside
    // the window, within its rounded corners, a pixel may differ from the
    // pinned picture by a few levels, never by what a moved text or box
    // would change.
    EXPECT_EQ(pixels_apart(s.dir / "menu.png", PINNED_XVFB_MENU, 8, 40, 40, 728, 680), 0)
        << "pixels off the pinned menu";
}

// A cartridge of the right form whose header differs from the build's, in
// `dir`: the program refuses it with its "Cannot start game" box.
std::string another_image(const temp_dir &dir) {
    std::vector<uint8_t> image(16 + 32768 + 8192, 0);
    const uint8_t header[16] = {'N', 'E', 'S', 0x1A, 2, 1, 0x01, 0};
    std::copy(header, header + 16, image.begin());
    const std::string path = dir / "another.nes";
    FILE *f = fopen(path.c_str(), "wb");
    if (!f) return "";
    fwrite(image.data(), 1, image.size(), f);
    fclose(f);
    return path;
}

// The "Cannot start game" box of `p`: its window id and size, once it is
// shown. SDL's box is a window of its own straight under the root, which
// xdotool's search does not always see; the X server's window tree
// (xwininfo) names it with its size. Empty with the reason to skip where this
// X server cannot show the box.
struct error_box {
    std::string id, skip;
    int w = 0, h = 0;
};

error_box wait_for_error_box(x_session &s, window_process &p) {
    error_box box;
    const std::string xwininfo = support_find_tool("xwininfo");
    auto find_box = [&] {
        if (xwininfo.empty()) return false;
        temp_dir out;
        window_result r = window_run(xwininfo, {"-root", "-tree"}, s.env(), out);
        const size_t at = r.out.find("\"Cannot start game\"");
        if (r.status != 0 || at == std::string::npos) return false;
        const size_t line = r.out.rfind('\n', at) + 1;
        char id[32] = "";
        if (sscanf(r.out.c_str() + line, " %31s", id) != 1) return false;
        const size_t size = r.out.find(")  ", at);
        if (size == std::string::npos || sscanf(r.out.c_str() + size + 3, "%dx%d", &box.w, &box.h) != 2) return false;
        box.id = id;
        return true;
    };
    eventually([&] { return find_box() || !window_running(p); });
    if (box.id.empty() && slurp(p.err_path).find("the error box could not be shown") != std::string::npos) {
        window_wait(p);
        box.skip = "SDL cannot draw a message box on this X server (no core fonts: xfonts-base)";
    } else if (box.id.empty() && xwininfo.empty()) {
        kill(p.pid, SIGKILL);
        window_wait(p);
        box.skip = "xwininfo (x11-utils) is not installed: the box cannot be found";
    }
    return box;
}

// Another game's image: the box that says so wraps its text, so that it is
// far narrower than the screen (one line of it was 2,562 pixels wide); Return
// closes it and the program ends with status 2.
TEST_F(WindowXvfb, TheWrongImageBoxFitsTheScreen) {
    const std::string path = another_image(s.dir);
    ASSERT_FALSE(path.empty());
    window_process p = window_start(s.exe, {path}, s.env(), s.dir);
    const error_box box = wait_for_error_box(s, p);
    if (!box.skip.empty()) GTEST_SKIP() << box.skip;
    ASSERT_FALSE(box.id.empty()) << slurp(p.err_path);
    printf("[layout] wrong-image box on the 1280 x 1024 screen: %d x %d\n", box.w, box.h);
    EXPECT_GT(box.w, 0);
    EXPECT_LE(box.w, 1280 - 2 * 80) << "the box keeps clear of the screen's edges";
    EXPECT_LE(box.h, 1024);
    s.tool({"windowfocus", box.id});
    s.tool({"key", "Return"});
    if (!eventually([&] { return !window_running(p); }, 10)) s.tool({"key", "--window", box.id, "Return"});
    EXPECT_TRUE(eventually([&] { return !window_running(p); }, 30));
    EXPECT_EQ(window_wait(p), 2);
}

// A bad game file named on the command line: the launcher opens on it with
// its reason, and standard error says the same with the file's name.
TEST_F(WindowXvfb, TheLauncherSaysWhatIsWrongWithTheNamedFileOnStderrToo) {
    put_file(s.dir / "empty.nes", "");
    std::vector<std::string> env = s.env();
    std::replace(env.begin(), env.end(), std::string("TOBRIN_NO_LAUNCHER=1"), std::string("TOBRIN_NO_LAUNCHER=0"));
    window_process p = window_start(s.exe, {s.dir / "empty.nes"}, env, s.dir);
    const std::string line = "game file " + (s.dir / "empty.nes") + ": The file is empty.\n";
    EXPECT_TRUE(eventually([&] { return slurp(p.err_path).find(line) != std::string::npos || !window_running(p); }))
        << slurp(p.err_path);
    EXPECT_NE(slurp(p.err_path).find(line), std::string::npos) << slurp(p.err_path);
    kill(p.pid, SIGTERM);
    EXPECT_TRUE(eventually([&] { return !window_running(p); }, 30));
    if (window_running(p)) kill(p.pid, SIGKILL);
    window_wait(p);
}

// A SIGTERM (a shutdown, say) while the box is up ends the program and takes
// the box with it, without a click: it waited for the box before.
TEST_F(WindowXvfb, ASigtermEndsTheProgramWhileItsErrorBoxIsUp) {
    const std::string path = another_image(s.dir);
    ASSERT_FALSE(path.empty());
    window_process p = window_start(s.exe, {path}, s.env(), s.dir);
    const error_box box = wait_for_error_box(s, p);
    if (!box.skip.empty()) GTEST_SKIP() << box.skip;
    ASSERT_FALSE(box.id.empty()) << slurp(p.err_path);
    kill(p.pid, SIGTERM);
    EXPECT_TRUE(eventually([&] { return !window_running(p); }, 10)) << "still waiting for its box";
    if (window_running(p)) kill(p.pid, SIGKILL);
    window_wait(p);
    const std::string xwininfo = support_find_tool("xwininfo");
    EXPECT_TRUE(eventually([&] {
        temp_dir out;
        return window_run(xwininfo, {"-root", "-tree"}, s.env(), out).out.find("Cannot start game") == std::string::npos;
    }, 10)) << "the box outlived its program";
}

// ---- The runtime menu, row by row ------------------------------------------

// A member of a QA reply as text: a string's characters (the values read here
// hold no escapes), else the value up to the next ',' or '}'; "" when absent.
std::string member(const std::string &reply, const char *name) {
    const std::string key = std::string("\"") + name + "\":";
    size_t at = reply.find(key);
    if (at == std::string::npos) return "";
    at += key.size();
    if (reply[at] == '"') return reply.substr(at + 1, reply.find('"', at + 1) - at - 1);
    return reply.substr(at, reply.find_first_of(",}", at) - at);
}

// Where the menu's keys act, as the QA server's "state" reports it.
struct menu_focus {
    std::string open, category, in_rows, row;
};

menu_focus focus_of(connection &c) {
    const std::string state = c.ask("{\"cmd\":\"state\"}");
    return {member(state, "menu_open"), member(state, "menu_category"), member(state, "menu_in_rows"),
            member(state, "menu_row_key")};
}

// Waits (bounded) until the reported focus satisfies `ready`; `seen` is the
// last one read. A press that moves nothing fails here.
bool focus_until(connection &c, const std::function<bool(const menu_focus &)> &ready, menu_focus *seen) {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    do {
        *seen = focus_of(c);
        if (ready(*seen)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    } while (std::chrono::steady_clock::now() < until);
    return false;
}

// Walks the open menu with `nav` ("up", "down", "accept", "back"): into each
// category, down through every row until the first comes round again, up
// once (up from the first row is the last row), back out, and down to the
// next category until the first comes round again; then back closes the
// menu. The rows seen, a line per category: "Category: key key ...".
std::string walk_menu(connection &c, const std::function<void(const char *)> &nav) {
    std::string walked;
    menu_focus f = focus_of(c);
    if (f.open != "true" || f.in_rows != "false") return "the menu is not open on its categories";
    const std::string first = f.category;
    for (int guard = 0; guard < 16; guard++) {
        const std::string category = f.category;
        std::vector<std::string> rows;
        nav("accept");
        if (!focus_until(c, [&](const menu_focus &g) { return g.in_rows == "true" && !g.row.empty(); }, &f))
            return walked + "accept did not enter " + category;
        rows.push_back(f.row);
        for (int r = 0; r < 32; r++) {
            const std::string before = f.row;
            nav("down");
            if (!focus_until(c, [&](const menu_focus &g) { return g.row != before; }, &f))
                return walked + "down did not leave " + category + " > " + before;
            if (f.row == rows.front()) break;
            rows.push_back(f.row);
        }
        nav("up");
        if (!focus_until(c, [&](const menu_focus &g) { return g.row == rows.back(); }, &f))
            return walked + "up did not reach " + rows.back() + " from " + rows.front();
        nav("back");
        if (!focus_until(c, [&](const menu_focus &g) { return g.in_rows == "false"; }, &f))
            return walked + "back did not leave the rows of " + category;
        if (f.category != category) return walked + "back went to " + f.category;
        walked += category + ":";
        for (const std::string &row : rows) walked += " " + row;
        walked += "\n";
        nav("down");
        if (!focus_until(c, [&](const menu_focus &g) { return g.category != category; }, &f))
            return walked + "down did not leave the category " + category;
        if (f.category == first) break;
    }
    nav("back");
    if (!focus_until(c, [&](const menu_focus &g) { return g.open == "false"; }, &f))
        return walked + "back did not close the menu";
    return walked;
}

// The demo's menu: the window's own rows (no game rows, mods, Zapper or disk
// drive for this image).
const char *const demo_menu =
    "Display: display.fullscreen display.window_scale\n"
    "Graphics: graphics.integer_scale graphics.linear_filter\n"
    "Audio: audio.enabled audio.volume\n"
    "System: system.resume cyc.quit cyc.states cyc.rewind\n"
    "Controls: cyc.shortcut.1 cyc.shortcut.2 cyc.shortcut.3 cyc.shortcut.4 cyc.shortcut.5 cyc.shortcut.6\n";

// The menu's navigation keys, tapped on the window's keyboard.
std::function<void(const char *)> keys_of(x_session &s, const std::string &window) {
    return [&s, window](const char *nav) {
        const std::string n = nav;
        s.tap(window, n == "up" ? "Up" : n == "down" ? "Down" : n == "accept" ? "Return" : "BackSpace");
    };
}

// The same on a controller (the QA server's virtual one): the D-pad, A and
// B. A button is pressed again only once the last press was let go.
std::function<void(const char *)> pad_of(connection &c) {
    return [&c](const char *nav) {
        auto held = [&] {
            const std::string state = c.ask("{\"cmd\":\"state\"}");
            for (size_t at = state.find("\"buttons\":"); at != std::string::npos; at = state.find("\"buttons\":", at + 1))
                if (atol(state.c_str() + at + 10) != 0) return true;
            return false;
        };
        for (int i = 0; i < 2000 && held(); i++) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        const std::string n = nav;
        const char *button = n == "up" ? "dpup" : n == "down" ? "dpdown" : n == "accept" ? "a" : "b";
        c.ask(std::string("{\"cmd\":\"pad\",\"buttons\":\"") + button + "\",\"frames\":2}");
    };
}

// Ends a program that a failed assertion left running.
struct reaper {
    window_process &p;
    ~reaper() {
        if (window_running(p)) kill(p.pid, SIGKILL);
        window_wait(p);
    }
};

// A player's first minutes: the pointer rests on the window (where a click
// left it), the menu opens with Escape and every row of every category is
// reached and left by keys, then by a controller; F7 and F12 act at once,
// tapped right after a panel closed. A pointer that rests over a row must not
// hold the selection under it.
TEST_F(WindowXvfb, MenuIsWalkedByKeysAndControllerAndShortcutsActAfterAPanel) {
    uint16_t port = free_tcp_port();
    window_process p;
    reaper end_p{p};
    std::string window = s.start_window(p, {DEMO_ROM, "--tcp", std::to_string(port)});
    ASSERT_FALSE(window.empty()) << slurp(p.err_path);
    ASSERT_TRUE(eventually([&] { return slurp(p.out_path).find("[cyc tcp] listening") != std::string::npos; }));
    connection c(port);
    s.tool({"mousemove", "--window", window, "384", "360"});
    menu_focus f;
    s.tap(window, "Escape");
    ASSERT_TRUE(focus_until(c, [](const menu_focus &g) { return g.open == "true"; }, &f));
    EXPECT_EQ(walk_menu(c, keys_of(s, window)), demo_menu) << "by keys";

    s.tap(window, "Escape");
    ASSERT_TRUE(focus_until(c, [](const menu_focus &g) { return g.open == "true"; }, &f));
    EXPECT_EQ(f.category, "Display") << "the menu opens where it was left";
    EXPECT_EQ(walk_menu(c, pad_of(c)), demo_menu) << "by controller";

    auto panel = [&](const char *mode) {
        return eventually([&] { return member(c.ask("{\"cmd\":\"state\"}"), "state_panel") == mode; }, 20);
    };
    for (int round = 0; round < 2; round++) {
        s.tap(window, "F7");
        EXPECT_TRUE(panel("states")) << "F7, round " << round;
        s.tap(window, "Escape");
        EXPECT_TRUE(panel("closed")) << "Escape, round " << round;
    }
    s.tap(window, "F12");
    EXPECT_TRUE(eventually([&] { return plat_file_exists((s.dir / "cyc_shot_0000.png").c_str()); }, 20))
        << "F12 right after the panel closed";
    EXPECT_EQ(c.ask("quit"), "{\"id\":0,\"ok\":true}");
    EXPECT_EQ(window_wait(p), 0) << slurp(p.err_path);
}

// A UDP port on 127.0.0.1 that was free a moment ago.
int free_udp_port() {
    knet_socket u = knet_sock_open_udp();
    knet_sock_addr a = knet_sock_addr_ipv4(0x7F000001u, 0), bound = {};
    knet_sock_bind(u, &a);
    knet_sock_local_addr(u, &bound);
    knet_sock_close(&u);
    return knet_sock_addr_port(&bound);
}

// Online (the window hosts a match against a headless seat on 127.0.0.1), the
// rows that would make the seats differ are greyed out, and every row is
// still reached and left by keys.
TEST_F(WindowXvfb, MenuIsWalkedByKeysOnline) {
    const int ports[2] = {free_udp_port(), free_udp_port()};
    auto seat = [&](int slot) {
        return std::vector<std::string>{"NES_NETPLAY=1", "NES_NET_SLOT=" + std::to_string(slot),
                                        "NES_NET_BIND=127.0.0.1:" + std::to_string(ports[slot]),
                                        "NES_NET_PEER=127.0.0.1:" + std::to_string(ports[1 - slot]),
                                        "NES_NET_CONNECT_TIMEOUT_MS=120000"};
    };
    temp_dir peer_dir;
    std::vector<std::string> peer_env = seat(1);
    peer_env.push_back("SDL_AUDIODRIVER=dummy");
    window_process peer = window_start(window_program_in(DEMO_PROGRAM, peer_dir),
                                       {DEMO_ROM, "--headless", "--frames", "1000000"}, peer_env, peer_dir);
    reaper end_peer{peer};
    s.extra_env = seat(0);
    uint16_t port = free_tcp_port();
    window_process p;
    reaper end_p{p};
    std::string window = s.start_window(p, {DEMO_ROM, "--tcp", std::to_string(port)});
    ASSERT_FALSE(window.empty()) << slurp(p.err_path);
    ASSERT_TRUE(eventually([&] { return slurp(p.out_path).find("[cyc tcp] listening") != std::string::npos; }, 150))
        << slurp(p.err_path);
    connection c(port);
    EXPECT_EQ(c.ask("{\"cmd\":\"cheat\",\"text\":\"POKE 0710 01\"}"),
              "{\"id\":0,\"ok\":false,\"err\":\"cheats are unavailable during online play\"}")
        << "the match runs";
    s.tool({"mousemove", "--window", window, "384", "360"});
    menu_focus f;
    s.tap(window, "Escape");
    ASSERT_TRUE(focus_until(c, [](const menu_focus &g) { return g.open == "true"; }, &f));
    EXPECT_EQ(walk_menu(c, keys_of(s, window)), demo_menu);
    EXPECT_EQ(c.ask("quit"), "{\"id\":0,\"ok\":true}");
    window_wait(p);
}

}  // namespace
