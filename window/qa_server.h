// The QA command server: scripted tests drive the running window over one
// TCP connection on 127.0.0.1, one JSON object per line in and one per line
// out. One client at a time; every socket is non-blocking and the server is
// polled once per loop pass, so it never holds up a frame.
//
// No client can hold the server: a line left incomplete for CYC_QA_IDLE_MS
// closes its client with an error line, a client that has sent no whole
// line for that long gives way to one that is waiting, and a client that
// arrives while another is being served is told it is busy.
//
// Requests are flat objects read by a tolerant field scan, not a JSON parser:
// {"cmd":"read_ram","id":7,"addr":"0x300","len":16}. A bare line names the
// command ("ping"). Replies: {"id":N,"ok":true,...} or
// {"id":N,"ok":false,"err":"..."}.
#pragma once

#include <cstddef>
#include <cstdint>

typedef void (*cyc_qa_handler)(int id, const char *line);

struct cyc_qa_command {
    const char *name;
    const char *summary;
    cyc_qa_handler handler;
};

enum : int {
    CYC_QA_MAX_COMMANDS = 64,
    CYC_QA_LINE_SIZE = 8192,
    CYC_QA_RECV_CHUNK = 2048,
    CYC_QA_ERROR_QUOTED_MAX = 511,
    // Replies the client has not taken yet; past this the client is closed.
    CYC_QA_UNSENT_MAX = 1 << 20,
    // How long a client may go without a complete line (see above).
    CYC_QA_IDLE_MS = 5000,
};

struct cyc_qa_command_table {
    cyc_qa_command rows[CYC_QA_MAX_COMMANDS];
    int32_t count;
};

// Port choice (--tcp value, TOBRIN_CYC_TCP, debug.ini beside the program),
// the window's and the game module's commands, then the listening socket.
void cyc_qa_start(int32_t option_port);
// A null summary is stored as empty; ignored once 64 rows exist.
void cyc_qa_register_command(const char *name, const char *summary, cyc_qa_handler handler);
bool cyc_qa_listen(int port);
void cyc_qa_service();
void cyc_qa_close();
// The port listened on, 0 without a server.
int32_t cyc_qa_port();
const cyc_qa_command_table *cyc_qa_commands();

// One request line (changed in place: trailing blanks removed).
void cyc_qa_dispatch(char *line);

// Replies of the request being handled.
void cyc_qa_reply_ok(int id, const char *fields);
void cyc_qa_reply_error(int id, const char *message);
void cyc_qa_send(const char *bytes, size_t length);
void cyc_qa_send_line(const char *text);

// The client whose request is being handled (0: none); a reply meant for a
// later moment is sent only while the same client is connected.
uint64_t cyc_qa_current_client();
// Sends `text` (a whole line) to `client` when it is still the one connected.
void cyc_qa_send_line_to(uint64_t client, const char *text);

// Fields of a request line.
const char *cyc_qa_find_field(const char *line, const char *key);
// 1 copied, 0 absent or not a string, -1 the value does not fit (nothing is
// ever cut: a path or a name that lost its end would name something else).
int cyc_qa_get_text(const char *line, const char *key, char *buffer, size_t size);
bool cyc_qa_get_string(const char *line, const char *key, char *buffer, size_t size);
bool cyc_qa_get_int(const char *line, const char *key, int32_t *out);
bool cyc_qa_get_bool(const char *line, const char *key, bool *out);
void cyc_qa_json_quote(const char *text, char *buffer, size_t size);
char *cyc_trim(char *text);

// Bytes as if received from the connected client (the service loop's own
// path, open to tests), and a sink that takes the replies instead of a
// socket. With a sink installed a client counts as connected until
// cyc_qa_test_disconnect.
void cyc_qa_feed(const char *bytes, size_t length);
void cyc_qa_set_test_sink(void (*sink)(const char *bytes, size_t length, void *user), void *user);
void cyc_qa_test_disconnect();
// Empties the table (tests register their own commands).
void cyc_qa_reset_table();

// The window's twenty-one commands (qa_commands.cpp).
void cyc_qa_register_window_commands();
void cyc_qa_tick_holds();
// The body of "save_state" and "load_state", and the reply of "cheat" and
// "write_ram".
void cyc_qa_state_file(int id, const char *line, bool save);
void cyc_qa_cheat_list_holds(int id);
// Called at each present: writes a pending "ui" screenshot and replies.
void cyc_qa_present_hook();
