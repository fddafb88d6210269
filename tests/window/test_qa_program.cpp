// The window program driven through its QA command server: the demo under
// SDL's dummy drivers, started by the test with --tcp on a free port, and a
// loopback client. Nothing here sleeps for time to pass: the test waits for
// the listening line and for the frame counter that "ping" reports, each
// wait bounded.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <fcntl.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "qa_client.h"
#include "support/picture_compare.h"
#include "window_process.h"

namespace {

const std::string rom = DEMO_ROM;

struct program {
    temp_dir dir;
    std::string exe = window_program_in(DEMO_PROGRAM, dir);
    uint16_t port = free_tcp_port();
    window_process proc;
    explicit program(std::vector<std::string> extra = {"--hidden"}, std::vector<std::string> env = {}) {
        std::vector<std::string> args = {rom, "--tcp", std::to_string(port)};
        args.insert(args.end(), extra.begin(), extra.end());
        proc = window_start(exe, args, dummy_drivers(env), dir);
    }
    ~program() {
        if (proc.pid > 0) {
            kill(proc.pid, SIGKILL);
            window_wait(proc);
        }
    }
    // Waits (bounded) for the listening line on standard output.
    bool listening() {
        std::string want = "[cyc tcp] listening on 127.0.0.1:" + std::to_string(port) + "\n";
        for (int i = 0; i < 20000; i++) {
            if (slurp(proc.out_path).find(want) != std::string::npos) return true;
            int status = 0;
            if (waitpid(proc.pid, &status, WNOHANG) == proc.pid) {
                proc.pid = -1;
                return false;
            }
            poll(nullptr, 0, 1);
        }
        return false;
    }
    int quit(connection &c) {
        EXPECT_EQ(c.ask("{\"cmd\":\"quit\",\"id\":99}"), "{\"id\":99,\"ok\":true}");
        return window_wait(proc);
    }
};

// The demo's zero page: the pad byte (A B Select Start Up Down Left Right
// from bit 7) at $01, the ball's x at $03 and its step at $05.
constexpr int PAD = 1, BALL_X = 3, BALL_DX = 5;

TEST(QaProgram, DrivesTheDemo) {
    program p;
    ASSERT_TRUE(p.listening()) << slurp(p.proc.err_path);
    connection c(p.port);

    // Framing: two requests in one segment, one request in two.
    ASSERT_TRUE(c.send("{\"cmd\":\"ping\",\"id\":1}\n{\"cmd\":\"ping\",\"id\":2}\n"));
    EXPECT_EQ(c.line().rfind("{\"id\":1,\"ok\":true,\"frame\":", 0), 0u);
    EXPECT_EQ(c.line().rfind("{\"id\":2,\"ok\":true,\"frame\":", 0), 0u);
    ASSERT_TRUE(c.send("{\"cmd\":\"pi"));
    EXPECT_FALSE(c.has_data(50));
    ASSERT_TRUE(c.send("ng\",\"id\":3}\n"));
    EXPECT_EQ(c.line().rfind("{\"id\":3,", 0), 0u);
    EXPECT_EQ(c.ask("{\"cmd\":\"ping\",\"id\":\"0x10\"}").rfind("{\"id\":16,\"ok\":true", 0), 0u);
    EXPECT_FALSE(c.has_data(0)) << "each request answered once";

    // Inputs reach the game's pad byte.
    EXPECT_EQ(c.ask("{\"cmd\":\"key\",\"name\":\"Right\",\"frames\":120}"), "{\"id\":0,\"ok\":true}");
    EXPECT_TRUE(byte_seen(c, PAD, 0x01, 0x01, 100));
    EXPECT_EQ(c.ask("{\"cmd\":\"action\",\"name\":\"a\",\"frames\":120}"), "{\"id\":0,\"ok\":true}");
    EXPECT_TRUE(byte_seen(c, PAD, 0x80, 0x80, 100));
    EXPECT_EQ(c.ask("{\"cmd\":\"pad\",\"buttons\":\"a+start\",\"frames\":120}"), "{\"id\":0,\"ok\":true}");
    EXPECT_TRUE(byte_seen(c, PAD, 0x90, 0x90, 100));
    EXPECT_TRUE(byte_seen(c, PAD, 0xFF, 0x00, 400)) << "every hold ran out";

    // A hold of N frames is seen by N - 1 frames: the ball, set moving right
    // one pixel a frame, gains one pixel for each frame that saw Right.
    for (int frames : {1, 2, 3}) {
        std::string setup = "{\"cmd\":\"write_ram\",\"addr\":" + std::to_string(BALL_X) +
                            ",\"val\":64}\n{\"cmd\":\"write_ram\",\"addr\":" + std::to_string(BALL_DX) +
                            ",\"val\":1}\n{\"cmd\":\"key\",\"name\":\"Right\",\"frames\":" + std::to_string(frames) +
                            "}\nping\n";
        ASSERT_TRUE(c.send(setup));
        for (int i = 0; i < 3; i++) EXPECT_NE(c.line().find("\"ok\":true"), std::string::npos);
        long start = frame_of(c.line());
        frame_after(c, start + 4);
        ASSERT_TRUE(c.send("{\"cmd\":\"read_ram\",\"addr\":3}\nping\n"));
        int x = std::stoi(hex_of(c.line()), nullptr, 16);
        long now = frame_of(c.line());
        ASSERT_LT(now - start, 150) << "the ball would have reached the wall";
        EXPECT_EQ(x, 64 + (now - start) + (frames - 1)) << "frames " << frames;
    }

    // read_ram ranges.
    struct {
        std::string request;
        const char *reply;
    } cases[] = {
        {"{\"cmd\":\"read_ram\",\"addr\":65535,\"len\":1}", "{\"id\":0,\"ok\":true,\"hex\":\"C1\"}"},
        {"{\"cmd\":\"read_ram\",\"addr\":\"0xFFFF\",\"len\":2}",
         "{\"id\":0,\"ok\":false,\"err\":\"read_ram: addr, len (<= 4096)\"}"},
        {"{\"cmd\":\"read_ram\",\"len\":0}", "{\"id\":0,\"ok\":false,\"err\":\"read_ram: addr, len (<= 4096)\"}"},
        {"{\"cmd\":\"read_ram\",\"len\":4097}", "{\"id\":0,\"ok\":false,\"err\":\"read_ram: addr, len (<= 4096)\"}"},
        {"{\"cmd\":\"write_ram\",\"addr\":8192,\"val\":1}",
         "{\"id\":0,\"ok\":false,\"err\":\"write_ram: addr ($0000-$1FFF, $6000-$DFFF), val 0..255\"}"},
        {"{\"cmd\":\"write_ram\",\"addr\":\"0x6000\",\"val\":255}",
         "{\"id\":0,\"ok\":false,\"err\":\"write_ram: $6000 is not RAM on this cartridge (it does not hold the "
         "value)\"}"},
        {"{\"cmd\":\"write_ram\",\"addr\":\"0x0700\",\"val\":90}", "{\"id\":0,\"ok\":true,\"holds\":0,\"active\":\"\"}"},
        {"{\"cmd\":\"read_ram\",\"addr\":\"0x1F00\"}", "{\"id\":0,\"ok\":true,\"hex\":\"5A\"}"},
        {"{\"cmd\":\"video\",\"mode\":\"wide\"}",
         "{\"id\":0,\"ok\":false,\"err\":\"video: mode is stock, 16:9, 21:9, 32:9 or fit\"}"},
        {"{\"cmd\":\"video\",\"mode\":\"4_3\"}",
         "{\"id\":0,\"ok\":true,\"mode\":\"stock\",\"width\":256,\"native_x0\":0,\"drawable\":[768,720],"
         "\"compositor\":false}"},
        // The window takes a new width at the next frame boundary.
        {"{\"cmd\":\"video\",\"mode\":\"16X9\"}",
         "{\"id\":0,\"ok\":true,\"mode\":\"16:9\",\"width\":256,\"native_x0\":0,\"drawable\":[768,720],"
         "\"compositor\":false}"},
        {"{\"cmd\":\"load_state\",\"path\":\"none.state\"}",
         "{\"id\":0,\"ok\":false,\"err\":\"no save state there\"}"},
        // Cheats: a POKE writes at once, a hold is listed, a bad text is the
        // parser's message.
        {"{\"cmd\":\"cheat\",\"text\":\"POKE 0710 2A\"}", "{\"id\":0,\"ok\":true,\"holds\":0,\"active\":\"\"}"},
        {"{\"cmd\":\"read_ram\",\"addr\":\"0x0710\"}", "{\"id\":0,\"ok\":true,\"hex\":\"2A\"}"},
        {"{\"cmd\":\"cheat\",\"text\":\"hold $0711 63 IF 0710 == 2A\"}",
         "{\"id\":0,\"ok\":true,\"holds\":1,\"active\":\"hold 0711-0711 63 if 0710 == 2A\"}"},
        {"{\"cmd\":\"cheat\",\"text\":\"POKE 10 5 extra\"}", "{\"id\":0,\"ok\":false,\"err\":\"cheat: trailing text\"}"},
        {"{\"cmd\":\"cheat\",\"text\":\"POKE E000 00\"}",
         "{\"id\":0,\"ok\":false,\"err\":\"cheat: $E000-$E000 is not RAM ($0000-$1FFF, $6000-$DFFF)\"}"},
        {"{\"cmd\":\"cheat\"}", "{\"id\":0,\"ok\":true,\"holds\":1,\"active\":\"hold 0711-0711 63 if 0710 == 2A\"}"},
        {"{\"cmd\":\"key\",\"name\":\"none\"}",
         "{\"id\":0,\"ok\":false,\"err\":\"key: name must be an SDL key name (\\\"D\\\", \\\"Return\\\", "
         "\\\"Escape\\\", \\\"F1\\\")\"}"},
        {"{\"cmd\":\"pad\",\"buttons\":\"leftx+\"}", "{\"id\":0,\"ok\":false,\"err\":\"pad: unknown button names\"}"},
        {"{\"cmd\":\"action\",\"name\":\"a\",\"player\":3}",
         "{\"id\":0,\"ok\":false,\"err\":\"action: a shortcut, NES button (a ... right), or game button (l, r)\"}"},
        {"{\"cmd\":\"disk\"}", "{\"id\":0,\"ok\":false,\"err\":\"disk: not a disk program\"}"},
        {"{\"cmd\":\"menu\",\"nav\":\"sideways\"}",
         "{\"id\":0,\"ok\":false,\"err\":\"menu: nav is toggle, back, up, down, left, right or accept\"}"},
        {"{\"cmd\":\"menu\"}", "{\"id\":0,\"ok\":true,\"open\":false}"},
        {"{\"cmd\":\"zapper\",\"x\":3}", "{\"id\":0,\"ok\":false,\"err\":\"no Zapper attached\"}"},
        {"{\"cmd\":\"window_size\",\"w\":63,\"h\":100}", "{\"id\":0,\"ok\":false,\"err\":\"window_size: w, h\"}"},
        {"{\"cmd\":\"screenshot\",\"path\":\"" + std::string(1100, 'x') + "\"}",
         "{\"id\":0,\"ok\":false,\"err\":\"screenshot: path is too long (1023 bytes at most)\"}"},
    };
    for (const auto &k : cases) EXPECT_EQ(c.ask(k.request), k.reply) << k.request;
    // The hold puts its byte back every frame, whatever the game or a poke
    // wrote, until it is released.
    EXPECT_TRUE(byte_seen(c, 0x0711, 0xFF, 0x63, 100));
    EXPECT_EQ(c.ask("{\"cmd\":\"write_ram\",\"addr\":\"0x0711\",\"val\":1}"),
              "{\"id\":0,\"ok\":true,\"holds\":1,\"active\":\"hold 0711-0711 63 if 0710 == 2A\"}");
    EXPECT_TRUE(byte_seen(c, 0x0711, 0xFF, 0x63, 100));
    EXPECT_EQ(c.ask("{\"cmd\":\"cheat\",\"text\":\"UNHOLD ALL\"}"), "{\"id\":0,\"ok\":true,\"holds\":0,\"active\":\"\"}");
    EXPECT_EQ(c.ask("{\"cmd\":\"write_ram\",\"addr\":\"0x0711\",\"val\":1}"),
              "{\"id\":0,\"ok\":true,\"holds\":0,\"active\":\"\"}");
    frame_after(c, frame_of(c.ask("ping")) + 2);
    EXPECT_EQ(c.ask("{\"cmd\":\"read_ram\",\"addr\":\"0x0711\"}"), "{\"id\":0,\"ok\":true,\"hex\":\"01\"}");
    // Back to the stock picture from the next frame on.
    EXPECT_EQ(c.ask("{\"cmd\":\"video\",\"mode\":\"stock\"}").rfind("{\"id\":0,\"ok\":true,\"mode\":\"stock\",", 0), 0u);

    // A state saved and loaded again continues at the frame it was taken at.
    std::string saved = c.ask("{\"cmd\":\"save_state\",\"path\":\"s.state\"}");
    ASSERT_EQ(saved.rfind("{\"id\":0,\"ok\":true,\"frame\":", 0), 0u) << saved;
    const long saved_at = frame_of(saved);
    frame_after(c, saved_at + 3);
    std::string loaded = c.ask("{\"cmd\":\"load_state\",\"path\":\"s.state\"}");
    EXPECT_EQ(frame_of(loaded), saved_at) << loaded;

    // Screenshots: the picture now, what the window shows at the next present.
    EXPECT_EQ(c.ask("{\"cmd\":\"screenshot\",\"path\":\"game.png\"}"),
              "{\"id\":0,\"ok\":true,\"path\":\"game.png\",\"size\":[256,240]}");
    ASSERT_TRUE(c.send("{\"cmd\":\"screenshot\",\"layer\":\"ui\",\"path\":\"one.png\",\"id\":5}\n"
                       "{\"cmd\":\"screenshot\",\"layer\":\"ui\",\"path\":\"two.png\",\"id\":6}\n"));
    EXPECT_EQ(c.line(), "{\"id\":5,\"ok\":false,\"err\":\"screenshot: replaced by a later ui request\"}");
    EXPECT_EQ(c.line(), "{\"id\":6,\"ok\":true,\"path\":\"two.png\",\"size\":[768,720]}");
    EXPECT_NE(file_hash(p.dir / "game.png"), 0u);
    EXPECT_NE(file_hash(p.dir / "two.png"), 0u);

    std::string state = c.ask("{\"cmd\":\"state\",\"id\":4}");
    EXPECT_NE(state.find(",\"menu_open\":false,\"fds\":false,\"side\":-1,\"sides\":0,"), std::string::npos) << state;
    EXPECT_NE(state.find("\"picture\":[256,240],\"dev_ui\":false,\"kest_ui\":true,"), std::string::npos) << state;
    EXPECT_NE(state.find("\"pads\":[{\"guid\":\""), std::string::npos) << "the virtual controller: " << state;

    EXPECT_EQ(p.quit(c), 0);
    EXPECT_NE(slurp(p.dir / "config.ini"), "<missing>");
}

// Without a sound device the game runs silently, and the window says so in
// its toast, not only on standard error.
TEST(QaProgram, NoSoundDeviceIsSaidInTheWindow) {
    program p({"--hidden"}, {"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=/nonexistent-tobrin/sound.raw"});
    ASSERT_TRUE(p.listening()) << slurp(p.proc.err_path);
    connection c(p.port);
    frame_after(c, 1);  // the toast is set from the first pass on
    const std::string state = c.ask("{\"cmd\":\"state\"}");
    EXPECT_NE(state.find("\"toast\":{\"visible\":true,\"title\":\"NO SOUND\",\"body\":\"No sound device could be "
                         "opened; the game runs silently.\"}"),
              std::string::npos)
        << state;
    EXPECT_GT(frame_after(c, 4), 4) << "the game runs";
    EXPECT_EQ(p.quit(c), 0);
    EXPECT_NE(slurp(p.proc.err_path).find("(continuing without sound)"), std::string::npos);
}

// A new width starts at the next frame boundary even when the loop, late
// after a stall, catches up without presenting those frames.
TEST(QaProgram, NewWidthStartsAtTheNextFrameAfterAStall) {
    program p;
    ASSERT_TRUE(p.listening()) << slurp(p.proc.err_path);
    connection c(p.port);
    auto picture = [&] {
        std::string state = c.ask("{\"cmd\":\"state\"}");
        size_t at = state.find("\"picture\":[");
        return at == std::string::npos ? std::string("?") : state.substr(at + 11, state.find(']', at) - at - 11);
    };
    ASSERT_EQ(c.ask("{\"cmd\":\"video\",\"mode\":\"16:9\"}").rfind("{\"id\":0,\"ok\":true", 0), 0u);
    frame_after(c, frame_of(c.ask("ping")) + 2);
    ASSERT_EQ(picture(), "426,240");
    // The request waits out a stall of a few frame periods, so the frames
    // after it run late, back to back, and skip their presents.
    kill(p.proc.pid, SIGSTOP);
    ASSERT_TRUE(c.send("{\"cmd\":\"video\",\"mode\":\"stock\"}\nping\n"));
    poll(nullptr, 0, 70);
    kill(p.proc.pid, SIGCONT);
    EXPECT_EQ(c.line().rfind("{\"id\":0,\"ok\":true", 0), 0u);
    frame_after(c, frame_of(c.line()));
    EXPECT_EQ(picture(), "256,240");
    EXPECT_EQ(p.quit(c), 0);
}

// The picture layer is the machine's picture of the frame it was taken at,
// byte for byte what the headless program writes after that many frames.
TEST(QaProgram, PictureScreenshotIsTheFramesPicture) {
    program p;
    ASSERT_TRUE(p.listening()) << slurp(p.proc.err_path);
    connection c(p.port);
    frame_after(c, 30);
    ASSERT_TRUE(c.send("{\"cmd\":\"screenshot\",\"path\":\"qa.png\"}\nping\n"));
    EXPECT_EQ(c.line(), "{\"id\":0,\"ok\":true,\"path\":\"qa.png\",\"size\":[256,240]}");
    long frame = frame_of(c.line());
    EXPECT_EQ(p.quit(c), 0);
    window_result r =
        window_run(p.exe, {rom, "--frames", std::to_string(frame), "--screenshot", "headless.png"}, {}, p.dir);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(file_hash(p.dir / "qa.png"), file_hash(p.dir / "headless.png")) << "frame " << frame;
}

// Unfocused under the dummy driver, --pause-unfocused holds the machine at
// its power-on picture, so what the window presents can be pinned: the grey
// picture three times its size, then with the Zapper's crosshair where
// "zapper" aimed it (tests/window/qa_ui_crosshair.png).
TEST(QaProgram, UiScreenshotsWithTheCrosshair) {
    program p({"--pause-unfocused", "--zapper-port", "2"});
    ASSERT_TRUE(p.listening()) << slurp(p.proc.err_path);
    connection c(p.port);
    EXPECT_EQ(c.ask("{\"cmd\":\"screenshot\",\"layer\":\"ui\",\"path\":\"plain.png\",\"id\":1}"),
              "{\"id\":1,\"ok\":true,\"path\":\"plain.png\",\"size\":[768,720]}");
    EXPECT_EQ(c.ask("{\"cmd\":\"zapper\",\"x\":100,\"y\":120}"),
              "{\"id\":0,\"ok\":true,\"port\":2,\"aim\":[100,120],\"trigger\":false,\"light\":false,"
              "\"mouse\":false,\"mouse_enabled\":true,\"crosshair\":true,\"picture_width\":256,\"native_origin\":0}");
    EXPECT_EQ(c.ask("{\"cmd\":\"screenshot\",\"layer\":\"ui\",\"path\":\"aimed.png\",\"id\":2}"),
              "{\"id\":2,\"ok\":true,\"path\":\"aimed.png\",\"size\":[768,720]}");
    EXPECT_EQ(c.ask("{\"cmd\":\"screenshot\",\"path\":\"picture.png\"}"),
              "{\"id\":0,\"ok\":true,\"path\":\"picture.png\",\"size\":[256,240]}");
    EXPECT_EQ(frame_of(c.ask("ping")), 0) << "paused";
    EXPECT_NE(c.ask("{\"cmd\":\"zapper\",\"mouse\":true}").find(",\"mouse\":true,"), std::string::npos)
        << "the mouse aims again";
    EXPECT_EQ(p.quit(c), 0);
    EXPECT_EQ(file_hash(p.dir / "aimed.png"), file_hash(PINNED_UI_CROSSHAIR));
    EXPECT_EQ(file_hash(p.dir / "aimed.png"), 15241210851066975077ull);
    EXPECT_EQ(file_hash(p.dir / "plain.png"), 4221690674855004900ull);
    EXPECT_EQ(file_hash(p.dir / "picture.png"), 5783300413344614145ull);
    EXPECT_NE(file_hash(p.dir / "plain.png"), file_hash(p.dir / "aimed.png"));
}

// --tcp decides, then TOBRIN_CYC_TCP, then a debug.ini beside the program.
TEST(QaProgram, PortChoice) {
    temp_dir dir;
    std::string exe = window_program_in(DEMO_PROGRAM, dir);
    std::string port = std::to_string(free_tcp_port());
    auto run = [&](std::vector<std::string> extra, std::vector<std::string> env) {
        std::vector<std::string> args = {rom, "--hidden", "--exit-after", "1"};
        args.insert(args.end(), extra.begin(), extra.end());
        window_result r = window_run(exe, args, dummy_drivers(env), dir);
        EXPECT_EQ(r.status, 0) << r.err;
        return r.out + r.err;
    };
    EXPECT_EQ(run({}, {}).find("[cyc tcp]"), std::string::npos);
    EXPECT_NE(run({}, {"TOBRIN_CYC_TCP=" + port}).find("[cyc tcp] listening on 127.0.0.1:" + port + "\n"),
              std::string::npos);
    EXPECT_EQ(run({"--tcp", "-1"}, {"TOBRIN_CYC_TCP=" + port}).find("[cyc tcp]"), std::string::npos);
    FILE *f = fopen((dir / "debug.ini").c_str(), "w");
    fclose(f);
    std::string out = run({}, {});
    // Another program may hold the port; the choice shows either way.
    EXPECT_TRUE(out.find("[cyc tcp] listening on 127.0.0.1:4370\n") != std::string::npos ||
                out.find("[cyc tcp] cannot listen on port 4370\n") != std::string::npos)
        << out;
    EXPECT_NE(run({"--tcp", port}, {}).find("listening on 127.0.0.1:" + port), std::string::npos);
}

// Each misbehaving client leaves the program running, the frames advancing
// and the next client served.
TEST(QaProgram, SurvivesHostileClients) {
    program p;
    ASSERT_TRUE(p.listening()) << slurp(p.proc.err_path);
    long frame = 0;
    auto still_serving = [&](const char *after) {
        connection next(p.port);
        long f = frame_after(next, frame);
        EXPECT_GT(f, frame) << after;
        frame = f;
    };
    const std::string unknown = "{\"id\":0,\"ok\":false,\"err\":\"unknown command (try help)\"}";
    {
        connection c(p.port);
        EXPECT_EQ(c.ask(std::string("\x01\xff\0\0garbage\0", 12)), unknown);
        EXPECT_EQ(c.ask(std::string("\0ping", 5)), unknown);
        EXPECT_EQ(c.ask(std::string(1 << 20, 'z')),
                  "{\"id\":0,\"ok\":false,\"err\":\"request line too long (8191 bytes at most)\"}");
        EXPECT_EQ(frame_of(c.ask("ping")) >= 0, true);
    }
    still_serving("garbage");
    for (const char *http : {"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n",
                             "POST / HTTP/1.1\r\nContent-Type: text/plain\r\n\r\n{\"cmd\":\"quit\"}\n"}) {
        connection c(p.port);
        ASSERT_TRUE(c.send(http));
        EXPECT_EQ(c.line(),
                  "{\"id\":0,\"ok\":false,\"err\":\"HTTP requests are not accepted: send one JSON object per line\"}");
        EXPECT_EQ(c.line(), "") << "closed";
        still_serving(http);
    }
    {
        connection c(p.port);
        std::string pings;
        for (int i = 0; i < 100000; i++) pings += "ping\n";
        c.send(pings);  // may fail part-way once the program drops the client
    }
    still_serving("100000 pings without reading");
    {
        connection c(p.port);
        std::string reads;
        for (int i = 0; i < 50; i++) reads += "{\"cmd\":\"read_ram\",\"len\":4096}\n";
        c.send(reads);
    }
    still_serving("gone mid-reply");
    {
        connection first(p.port);
        EXPECT_GE(frame_of(first.ask("ping")), 0);
        std::vector<std::unique_ptr<connection>> crowd;
        crowd.push_back(std::make_unique<connection>(p.port));
        ASSERT_TRUE(crowd[0]->send("{\"cmd\":\"ping\",\"id\":2}\n"));
        for (int i = 1; i < 50; i++) {
            // Connects beyond the backlog wait for the system to retry them;
            // only start them.
            auto c = std::make_unique<connection>();
            c->s = knet_sock_open_tcp();
            knet_sock_set_nonblocking(c->s);
            knet_sock_addr to = knet_sock_addr_ipv4(0x7F000001u, p.port);
            knet_sock_connect_start(c->s, &to);
            crowd.push_back(std::move(c));
        }
        long f = frame_of(first.ask("ping"));
        frame_after(first, f + 2);
        EXPECT_EQ(crowd[0]->line().rfind("{\"id\":0,\"ok\":false,\"err\":\"busy: ", 0), 0u)
            << "the second client is told, not left waiting";
        EXPECT_GE(frame_of(first.ask("ping")), 0) << "the first is still served";
    }
    still_serving("a crowd");
    connection c(p.port);
    EXPECT_EQ(p.quit(c), 0) << "never killed by SIGPIPE";
}

// ---- The runtime menu, save-state slots and rewind ---------------------------

// Asks "state" until its reply holds `want` (a bounded number of times).
// The server answers requests for as long as they keep coming before the
// window's pass goes on, so each ask leaves the window a moment for a pass.
std::string state_until(connection &c, const std::string &want, int tries = 2000) {
    std::string state;
    for (int i = 0; i < tries; i++) {
        state = c.ask("{\"cmd\":\"state\"}");
        if (state.find(want) != std::string::npos) break;
        c.has_data(1);
    }
    return state;
}

long number_after(const std::string &reply, const std::string &key) {
    size_t at = reply.find("\"" + key + "\":");
    return at == std::string::npos ? -999 : std::stol(reply.substr(at + key.size() + 3));
}

// A key press: its key-down event reaches the panel in the pass that takes
// the command; a shortcut needs a hold of two passes to be seen. The caller
// waits for what the key does before pressing the same key again.
void tap(connection &c, const char *name, int frames = 1) {
    EXPECT_EQ(c.ask(std::string("{\"cmd\":\"key\",\"name\":\"") + name + "\",\"frames\":" +
                    std::to_string(frames) + "}"),
              "{\"id\":0,\"ok\":true}");
}

TEST(QaProgram, MenuHoldsTheGameAndWritesItsSettings) {
    program p;
    ASSERT_TRUE(p.listening()) << slurp(p.proc.err_path);
    connection c(p.port);
    frame_after(c, 2);
    EXPECT_EQ(c.ask("{\"cmd\":\"menu\",\"open\":true}"), "{\"id\":0,\"ok\":true,\"open\":true}");
    const long held = frame_of(c.ask("ping"));
    for (int i = 0; i < 20; i++) {
        c.has_data(1);  // a moment for a pass
        EXPECT_EQ(frame_of(c.ask("ping")), held) << "no frame runs under the menu";
    }
    EXPECT_NE(c.ask("{\"cmd\":\"state\"}").find("\"menu_open\":true"), std::string::npos);
    // Display, Graphics, Audio; into Audio; Volume; one step down.
    for (const char *nav : {"down", "down", "accept", "down", "left"})
        EXPECT_EQ(c.ask(std::string("{\"cmd\":\"menu\",\"nav\":\"") + nav + "\"}"),
                  "{\"id\":0,\"ok\":true,\"open\":true}");
    EXPECT_NE(slurp(p.dir / "config.ini").find("Volume = 95"), std::string::npos) << slurp(p.dir / "config.ini");
    EXPECT_EQ(c.ask("{\"cmd\":\"menu\",\"nav\":\"toggle\"}"), "{\"id\":0,\"ok\":true,\"open\":false}");
    frame_after(c, held + 2);
    EXPECT_EQ(p.quit(c), 0);
    EXPECT_NE(slurp(p.dir / "config.ini").find("Volume = 95"), std::string::npos);
}

TEST(QaProgram, SaveSlotRestoresMemory) {
    program p;
    ASSERT_TRUE(p.listening()) << slurp(p.proc.err_path);
    connection c(p.port);
    frame_after(c, 5);
    EXPECT_EQ(c.ask("{\"cmd\":\"write_ram\",\"addr\":\"0x0700\",\"val\":17}"),
              "{\"id\":0,\"ok\":true,\"holds\":0,\"active\":\"\"}");
    tap(c, "F7", 2);
    std::string state = state_until(c, "\"state_panel\":\"states\"");
    ASSERT_NE(state.find("\"state_panel\":\"states\",\"state_slot\":1,"), std::string::npos) << state;
    tap(c, "S");
    const std::string slot = p.dir / "saves/demo.slot01.cycstate";
    for (int i = 0; i < 2000 && !plat_file_exists((slot + ".thumb").c_str()); i++) c.has_data(1);
    EXPECT_TRUE(plat_file_exists(slot.c_str()));
    EXPECT_EQ(read_bytes(slot + ".thumb").size(), 82964u);
    EXPECT_EQ(c.ask("{\"cmd\":\"write_ram\",\"addr\":\"0x0700\",\"val\":34}"),
              "{\"id\":0,\"ok\":true,\"holds\":0,\"active\":\"\"}");
    EXPECT_EQ(c.ask("{\"cmd\":\"read_ram\",\"addr\":\"0x0700\"}"), "{\"id\":0,\"ok\":true,\"hex\":\"22\"}");
    tap(c, "Return");
    state = state_until(c, "\"state_panel\":\"closed\"");
    EXPECT_NE(state.find("\"state_panel\":\"closed\""), std::string::npos) << state;
    EXPECT_EQ(c.ask("{\"cmd\":\"read_ram\",\"addr\":\"0x0700\"}"), "{\"id\":0,\"ok\":true,\"hex\":\"11\"}");
    EXPECT_EQ(p.quit(c), 0);
    EXPECT_NE(slurp(p.proc.out_path).find("[cyc states] f="), std::string::npos);
    EXPECT_NE(slurp(p.proc.out_path).find(" State loaded\n"), std::string::npos);
}

TEST(QaProgram, RewindResumesAnEarlierMoment) {
    program p;
    ASSERT_TRUE(p.listening()) << slurp(p.proc.err_path);
    connection c(p.port);
    const long before = frame_after(c, 300);
    tap(c, "F8", 2);
    std::string state = state_until(c, "\"state_panel\":\"rewind\"");
    ASSERT_NE(state.find("\"state_panel\":\"rewind\""), std::string::npos) << state;
    const long count = number_after(state, "rewind_count");
    EXPECT_GE(count, 70);
    EXPECT_LE(count, 100);
    const long newest = number_after(state, "rewind_frame");
    EXPECT_GE(newest, before - 4);
    tap(c, "Left");
    state_until(c, "\"rewind_frame\":" + std::to_string(newest - 4) + ",");
    tap(c, "Left");
    state = state_until(c, "\"rewind_frame\":" + std::to_string(newest - 8) + ",");
    const long chosen = number_after(state, "rewind_frame");
    EXPECT_EQ(chosen, newest - 8) << state;
    const auto pressed = std::chrono::steady_clock::now();
    tap(c, "Return");
    state = state_until(c, "\"state_panel\":\"closed\"");
    const long waited =
        (long)std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - pressed).count();
    // The game runs on from the chosen moment while this state is read (a
    // frame each 16.6 ms, so 16 bounds it), keeping a moment each four frames
    // (the default interval): the two newer moments are gone.
    const long now = frame_of(state), ran = waited / 16 + 2, kept_since = (now - chosen) / 4;
    EXPECT_GE(now, chosen) << state;
    EXPECT_LE(now, chosen + ran) << "the game did not go back in time (" << waited << " ms)\n" << state;
    EXPECT_GE(number_after(state, "rewind_count"), count - 2 + std::max(0L, kept_since - 1)) << state;
    EXPECT_LE(number_after(state, "rewind_count"), count - 2 + kept_since) << state;
    EXPECT_EQ(p.quit(c), 0);
    EXPECT_NE(slurp(p.proc.out_path).find(" Resumed from rewind\n"), std::string::npos);
}

// What the window shows with the menu open (wide and, in a smaller window,
// narrow), the browser with a slot's thumbnail and the rewind panel, at
// frame 0 of the demo (the unfocused window never runs a frame).
TEST(QaProgram, MenuScreenshots) {
    program p({"--pause-unfocused"}, {"TZ=UTC"});
    ASSERT_TRUE(p.listening()) << slurp(p.proc.err_path);
    connection c(p.port);
    auto shot = [&](const char *name) {
        EXPECT_EQ(c.ask(std::string("{\"cmd\":\"screenshot\",\"layer\":\"ui\",\"path\":\"") + name + "\"}")
                      .rfind("{\"id\":0,\"ok\":true,\"path\":\"", 0),
                  0u)
            << name;
    };
    EXPECT_EQ(c.ask("{\"cmd\":\"menu\",\"open\":true}"), "{\"id\":0,\"ok\":true,\"open\":true}");
    c.ask("{\"cmd\":\"menu\",\"nav\":\"accept\"}");
    shot("menu_wide.png");
    EXPECT_EQ(c.ask("{\"cmd\":\"window_size\",\"w\":600,\"h\":500}"), "{\"id\":0,\"ok\":true}");
    for (int i = 0; i < 3; i++) c.ask("ping");
    shot("menu_narrow.png");
    EXPECT_EQ(c.ask("{\"cmd\":\"window_size\",\"w\":768,\"h\":720}"), "{\"id\":0,\"ok\":true}");
    c.ask("{\"cmd\":\"menu\",\"open\":false}");
    // A slot saved, its date fixed, and the browser opened again.
    tap(c, "F7", 2);
    state_until(c, "\"state_panel\":\"states\"");
    tap(c, "S");
    const std::string slot = p.dir / "saves/demo.slot01.cycstate";
    for (int i = 0; i < 2000 && !plat_file_exists((slot + ".thumb").c_str()); i++) c.has_data(1);
    struct timespec times[2] = {{1700000000, 0}, {1700000000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, slot.c_str(), times, 0), 0);
    tap(c, "Escape");
    state_until(c, "\"state_panel\":\"closed\"");
    tap(c, "F7", 2);
    EXPECT_NE(state_until(c, "\"state_panel\":\"states\"").find("\"state_panel\":\"states\""),
              std::string::npos);
    shot("browser.png");
    tap(c, "F8", 2);
    EXPECT_NE(state_until(c, "\"state_panel\":\"rewind\"").find("\"rewind_count\":0"), std::string::npos);
    shot("rewind.png");
    EXPECT_EQ(frame_of(c.ask("ping")), 0) << "paused";
    EXPECT_EQ(p.quit(c), 0);
    // Looked at and pinned: the pictures beside this test. The panels' rounded
    // and anti-aliased edges land a pixel apart on some processors, so the
    // pictures are compared with a one-pixel reach, not by their bytes.
    for (const char *name : {"menu_wide.png", "menu_narrow.png", "browser.png", "rewind.png"})
        EXPECT_TRUE(pictures_match(p.dir / name, std::string(PINNED_DIR) + "/qa_" + name));
}

}  // namespace

// --mods-root names the folder the window reads its mods from, so the
// launcher's installs land where the game will look for them; without it
// the folder is "mods" beside the program.
TEST(QaProgram, ModsRootNamesTheWindowsModsFolder) {
    temp_dir dir;
    std::string exe = window_program_in(DEMO_PROGRAM, dir);
    auto run = [&](std::vector<std::string> extra) {
        std::vector<std::string> args = {rom, "--hidden", "--exit-after", "1"};
        args.insert(args.end(), extra.begin(), extra.end());
        return window_run(exe, args, dummy_drivers({}), dir);
    };
    // The catalog read is seen by a folder it cannot read: a file where its
    // packages folder belongs stops the start, naming the folder.
    auto break_catalog = [](const std::string &mods) {
        mkdir(mods.c_str(), 0700);
        FILE *f = fopen((mods + "/packages").c_str(), "w");
        fclose(f);
    };
    const std::string own = dir / "own mods";
    break_catalog(own);
    window_result r = run({"--mods-root", own});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("cannot read the mod catalog " + own + ": "), std::string::npos) << r.err;
    struct stat st;
    EXPECT_NE(stat((dir / "mods").c_str(), &st), 0);
    // Without the option, the folder beside the program.
    break_catalog(dir / "mods");
    r = run({});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("cannot read the mod catalog " + (dir / "mods") + ": "), std::string::npos) << r.err;
    // A missing mods folder holds no packages, and the start makes none.
    remove((dir / "mods/packages").c_str());
    rmdir((dir / "mods").c_str());
    r = run({});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(stat((dir / "mods").c_str(), &st), 0);
}
