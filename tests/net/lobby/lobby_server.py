#!/usr/bin/env python3
"""A lobby server for tests: WebSocket with JSON operations on 127.0.0.1.

Test equipment, not product. It shares nothing with the client it serves: its
handshake, framing and JSON are its own (the standard library's), so that a
fault in the client cannot hide behind the same fault here.

Usage: lobby_server.py [--port N] [--tls CERT KEY] [--proxy-to PORT --upstream-ca CA].
With --tls it serves TLS (wss:// and https://) with that certificate chain
and key; the tests make them at run time. With --proxy-to it is no lobby but
a man in the middle: it takes TLS with its own certificate and relays what
it reads, in clear, to the lobby on that port of 127.0.0.1 over TLS.
It prints "PORT <n>" once it listens, then
reads control commands on standard input, one per line, and answers each with
one line: "OK <data>" or "ERR <reason>". Before it answers it reads whatever
the clients have sent, so an answer reflects everything sent before the
command. The commands:

  received [op]            texts received from clients since the last call
                           (all, or of one op), as a JSON list; cleared
  clients                  number of open client connections
  set <name> <value>       handshake ok|no101|badkey|stall|http10
                           turn ok|fail|incomplete
                           endpoints on|off   (launch with or without them)
                           relay <endpoint>|-  (launch through a relay)
                           reading on|off     (stop reading the clients)
  send <json>              one text frame to every client
  send_masked <json>       ... with the mask bit set (servers must not)
  send_long <json>         ... with the 64-bit length form
  send_big <n>             a chat text frame of exactly n bytes
  send_close | send_ping | send_binary
  bot_host <name> [slots]  a scripted player hosts a room; answers its id
  bot_caps <name> <json>   the bot host publishes match caps
  bot_join <name> <lobby> [mod ids, comma separated]
  bot_offer <name> <mod ids, comma separated>
  bot_endpoint <name> <host:port>  where the bot's room says its host is
  am_found <secs|->        offers every queued client an opponent
  set probe echo|silent    the automatch probe point echoes or not
  set am_error <code>|-    the next automatch_queue is refused with it
  set am_retry <secs>      the retry_secs of that refusal
  bot_ready <name> 0|1
  bot_chat <name> <text>
  bot_signal <name> <to|-> <type> <flag> <text>
  bot_swap <name> <slot>   the bot asks to swap seats with that slot
  bot_kick <name> <slot>
  bot_start <name>
  bot_leave <name>
  bot_rtt <name> <ms>      what the bot reports (type 102) after a 101
  bot_signals <name>       signals the bot received, as a JSON list; cleared
  system_chat <lobby> <text>
  server_chat <text>       a server-wide line from the server itself

Account sign-in is plain HTTP POST on the same port (/auth/...):
  auth_account <id> <secret> <handle>  an account that exists already
  set auth_start ok|503|<status>|nourl   whether Discord sign-in is
                           offered; another status answers the start so (with
                           its standard words, "502 Bad Gateway"); nourl
                           answers 200 without the page to open
  set auth_pending <n>     polls answered 202 before a sign-in completes
  set auth_poll <status>|expired|-     polls answered so instead
  set auth_challenge <status>|-        challenges answered so instead
  set auth_session <status>|-          session requests answered so instead
  auth_log                 "path body" of every account request, as a JSON
                           list; cleared
  auth_issued              every secret and session token handed out, as a
                           JSON list
  tls_failures             why TLS handshakes with clients failed, as a JSON
                           list; cleared
  raw                      every byte a client sent (after TLS), as one
                           JSON string of latin-1 text; cleared

Scripted players (bots) have no socket: they act on commands, and a bot
that hosts answers pings (signal 100) as a host does.
"""

import base64
import hashlib
import hmac
import http
import json
import os
import random
import select
import selectors
import socket
import ssl
import struct
import sys
import threading

GUID = b"258EAFA5-E914-47DA-95CA-C5AB0DC85B11"
rng = random.SystemRandom()


def new_id(prefix):
    return prefix + "".join(rng.choice("0123456789abcdef") for _ in range(12))


class Player:
    def __init__(self, name, conn=None):
        self.id = new_id("p-")
        self.name = name
        self.conn = conn
        self.game_name = ""
        self.lobby = None
        self.slot = -1
        self.ready = False
        self.spectator = False
        self.offer = []      # package rows of the player's mod offer
        self.bind = ""
        self.rtt_report = "25"
        self.public = ""     # the endpoint the host's discovery reported
        self.ticket = ""
        self.signals = []    # what a bot received

    def endpoint(self):
        port = self.bind.rsplit(":", 1)[-1] if ":" in self.bind else self.bind
        return "127.0.0.1:" + port if port else ""


class Lobby:
    def __init__(self, host, name, game_name, game_version, password, max_slots, allow_spectators):
        self.id = new_id("l-")
        self.name = name
        self.game_name = game_name
        self.game_version = game_version
        self.password = password
        self.max_slots = max_slots
        self.allow_spectators = allow_spectators
        self.host = host
        self.members = []
        self.caps = None
        self.session_id = rng.randint(1, 2**31 - 1)
        self.add(host, 0)

    def add(self, p, slot):
        p.lobby = self
        p.slot = slot
        p.ready = False
        self.members.append(p)

    def free_slot(self):
        taken = {m.slot for m in self.members}
        for s in range(self.max_slots):
            if s not in taken:
                return s
        return -1

    def by_slot(self, slot):
        for m in self.members:
            if m.slot == slot:
                return m
        return None


class Conn:
    def __init__(self, sock, tls=False):
        self.sock = sock
        self.handshaking = tls
        self.inbuf = b""
        self.outbuf = b""
        self.open = False
        self.player = Player("")
        self.player.conn = self
        self.closed = False


class Server:
    def __init__(self, port, tls=None):
        self.tls = tls
        self.tls_failures = []
        self.raw = b""
        self.sel = selectors.DefaultSelector()
        self.listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        # Small buffers, so that a client whose server stops reading fills up soon.
        self.listener.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 16384)
        self.listener.bind(("127.0.0.1", port))
        self.listener.listen(16)
        self.listener.setblocking(False)
        self.sel.register(self.listener, selectors.EVENT_READ, "listen")
        self.sel.register(sys.stdin, selectors.EVENT_READ, "control")
        self.conns = []
        self.lobbies = {}
        self.bots = {}
        self.received = []
        self.settings = {"handshake": "ok", "turn": "ok", "endpoints": "on", "relay": "-", "reading": "on",
                         "probe": "echo", "am_error": "-", "am_retry": "0",
                         "auth_start": "ok", "auth_pending": "0", "auth_poll": "-", "auth_challenge": "-",
                         "auth_session": "-"}
        # The automatch probe point: echoes what it gets, unless told to stay silent.
        self.probe = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.probe.bind(("127.0.0.1", 0))
        self.probe.setblocking(False)
        self.sel.register(self.probe, selectors.EVENT_READ, "probe")
        self.queue = []
        self.stdin_buf = b""
        self.accounts = {}   # player id -> secret, handle, Discord name
        self.devices = {}    # device code -> polls still answered 202
        self.nonces = {}     # player id -> the nonce of its last challenge
        self.auth_log = []
        self.auth_issued = []

    # ---- transport ----------------------------------------------------
    def accept(self):
        sock, _ = self.listener.accept()
        sock.setblocking(False)
        if self.tls:
            sock = self.tls.wrap_socket(sock, server_side=True, do_handshake_on_connect=False)
        conn = Conn(sock, self.tls is not None)
        self.conns.append(conn)
        self.sel.register(sock, selectors.EVENT_READ, conn)

    def close(self, conn):
        if conn.closed:
            return
        conn.closed = True
        try:
            self.sel.unregister(conn.sock)
        except (KeyError, ValueError):
            pass
        conn.sock.close()
        self.conns.remove(conn)
        self.leave(conn.player, notify_self=False)

    def write(self, conn, data):
        if conn.closed:
            return
        conn.outbuf += data
        self.flush(conn)

    def flush(self, conn):
        while conn.outbuf and not conn.closed:
            try:
                n = conn.sock.send(conn.outbuf)
            except (BlockingIOError, ssl.SSLWantReadError, ssl.SSLWantWriteError):
                break
            except OSError:
                self.close(conn)
                return
            conn.outbuf = conn.outbuf[n:]
        if conn.closed:
            return
        events = selectors.EVENT_WRITE if conn.outbuf else 0
        if self.settings["reading"] == "on":
            events |= selectors.EVENT_READ
        if events:
            try:
                self.sel.modify(conn.sock, events, conn)
            except KeyError:
                self.sel.register(conn.sock, events, conn)
        else:
            try:
                self.sel.unregister(conn.sock)
            except KeyError:
                pass

    @staticmethod
    def frame(opcode, payload, masked=False, long_form=False):
        head = bytes([0x80 | opcode])
        n = len(payload)
        mask_bit = 0x80 if masked else 0
        if long_form:
            head += bytes([mask_bit | 127]) + struct.pack(">Q", n)
        elif n <= 125:
            head += bytes([mask_bit | n])
        else:
            head += bytes([mask_bit | 126]) + struct.pack(">H", n)
        if masked:
            key = os.urandom(4)
            head += key
            payload = bytes(b ^ key[i % 4] for i, b in enumerate(payload))
        return head + payload

    def send(self, conn, obj):
        self.write(conn, self.frame(1, json.dumps(obj, separators=(",", ":")).encode()))

    def read(self, conn):
        if conn.closed or self.settings["reading"] != "on":
            return
        if conn.handshaking:
            try:
                conn.sock.do_handshake()
                conn.handshaking = False
            except (ssl.SSLWantReadError, ssl.SSLWantWriteError):
                return
            except (ssl.SSLError, OSError) as e:
                self.tls_failures.append(getattr(e, "reason", None) or str(e))
                self.close(conn)
                return
        while True:
            try:
                data = conn.sock.recv(65536)
            except (BlockingIOError, ssl.SSLWantReadError, ssl.SSLWantWriteError):
                break
            except OSError:
                self.close(conn)
                return
            if not data:
                self.close(conn)
                return
            conn.inbuf += data
            self.raw += data
        if not conn.open:
            self.handshake(conn)
        while conn.open and not conn.closed and self.parse_frame(conn):
            pass

    def handshake(self, conn):
        end = conn.inbuf.find(b"\r\n\r\n")
        if end < 0:
            return
        if conn.inbuf.startswith(b"POST "):
            self.http_post(conn, end)
            return
        head = conn.inbuf[:end].decode("latin-1")
        conn.inbuf = conn.inbuf[end + 4:]
        key = ""
        for line in head.split("\r\n")[1:]:
            name, _, value = line.partition(":")
            if name.strip().lower() == "sec-websocket-key":
                key = value.strip()
        accept = base64.b64encode(hashlib.sha1(key.encode() + GUID).digest()).decode()
        mode = self.settings["handshake"]
        if mode == "stall":
            return
        if mode == "badkey":
            accept = base64.b64encode(hashlib.sha1(b"other" + GUID).digest()).decode()
        status = {"no101": "HTTP/1.1 200 OK", "http10": "HTTP/1.0 101 Switching Protocols"}.get(
            mode, "HTTP/1.1 101 Switching Protocols")
        answer = (status + "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                  "Sec-WebSocket-Accept: " + accept + "\r\n\r\n").encode()
        conn.open = True
        # The welcome goes out with the answer, in the same segment.
        welcome = {"op": "welcome", "player_id": conn.player.id}
        self.write(conn, answer + self.frame(1, json.dumps(welcome, separators=(",", ":")).encode()))

    # ---- account sign-in over plain HTTP --------------------------------
    def http_post(self, conn, end):
        head = conn.inbuf[:end].decode("latin-1")
        length = 0
        for line in head.split("\r\n")[1:]:
            name, _, value = line.partition(":")
            if name.strip().lower() == "content-length":
                length = int(value.strip())
        if len(conn.inbuf) < end + 4 + length:
            return
        body = conn.inbuf[end + 4:end + 4 + length].decode("utf-8", "replace")
        conn.inbuf = b""
        path = head.split(" ")[1]
        self.auth_log.append(path + " " + body)
        try:
            msg = json.loads(body)
        except ValueError:
            msg = {}
        status, reply = self.auth(path, msg)
        data = json.dumps(reply, separators=(",", ":")).encode()
        try:
            words = http.HTTPStatus(status).phrase
        except ValueError:
            words = "Answer"
        answer = ("HTTP/1.1 %d %s\r\nContent-Type: application/json\r\nContent-Length: %d\r\n"
                  "Connection: close\r\n\r\n" % (status, words, len(data))).encode() + data
        try:
            conn.sock.setblocking(True)
            conn.sock.sendall(answer)
        except OSError:
            pass
        self.close(conn)

    def issue(self, prefix):
        value = prefix + "".join(rng.choice("0123456789abcdef") for _ in range(24))
        self.auth_issued.append(value)
        return value

    def proven(self, msg):
        account = self.accounts.get(str(msg.get("player_id", "")))
        nonce = self.nonces.pop(str(msg.get("player_id", "")), None)
        if account is None or nonce is None or nonce != msg.get("nonce"):
            return None
        key = hashlib.sha256(account["secret"].encode()).hexdigest().encode()
        proof = hmac.new(key, nonce.encode(), hashlib.sha256).hexdigest()
        return account if hmac.compare_digest(proof, str(msg.get("proof", ""))) else None

    def forced(self, name):
        value = self.settings[name]
        if value == "-":
            return None
        if value == "expired":
            return 403, {"error": "expired"}
        return int(value), {"error": "forced"}

    def auth(self, path, msg):
        if path == "/auth/discord/start":
            if self.settings["auth_start"] == "503":
                return 503, {"error": "not_offered"}
            if self.settings["auth_start"] == "nourl":
                return 200, {"code": new_id("dev-")}
            if self.settings["auth_start"] != "ok":
                return int(self.settings["auth_start"]), {"error": "forced"}
            code = new_id("dev-")
            self.devices[code] = int(self.settings["auth_pending"])
            return 200, {"url": "http://127.0.0.1/device?code=" + code, "code": code}
        if path == "/auth/discord/poll":
            forced = self.forced("auth_poll")
            if forced:
                return forced
            code = str(msg.get("code", ""))
            if code not in self.devices:
                return 404, {"error": "unknown_code"}
            if self.devices[code] > 0:
                self.devices[code] -= 1
                return 202, {"pending": True}
            del self.devices[code]
            pid = new_id("acct-")
            account = {"secret": self.issue("SECRET"), "handle": "Hero" + pid[-4:], "discord": "disc_" + pid[-4:]}
            self.accounts[pid] = account
            return 200, {"session": self.issue("SESSTOKEN"), "handle": account["handle"],
                         "discord_username": account["discord"], "netplay_secret": account["secret"],
                         "player_id": pid}
        if path == "/auth/challenge":
            forced = self.forced("auth_challenge")
            if forced:
                return forced
            pid = str(msg.get("player_id", ""))
            if pid not in self.accounts:
                return 404, {"error": "unknown_player"}
            self.nonces[pid] = new_id("nonce-")
            return 200, {"nonce": self.nonces[pid]}
        if path == "/auth/session":
            forced = self.forced("auth_session")
            if forced:
                return forced
            account = self.proven(msg)
            if account is None:
                return 403, {"error": "bad_proof"}
            return 200, {"session": self.issue("SESSTOKEN"), "handle": account["handle"],
                         "discord_username": account["discord"]}
        if path == "/auth/handle":
            account = self.proven(msg)
            if account is None:
                return 403, {"error": "bad_proof"}
            handle = str(msg.get("handle", ""))
            if handle == "taken" or not 0 < len(handle) <= 20:
                return 409, {"error": "handle_taken"}
            account["handle"] = handle
            return 200, {"handle": handle}
        if path == "/auth/secret/revoke":
            account = self.proven(msg)
            if account is None:
                return 403, {"error": "bad_proof"}
            del self.accounts[str(msg.get("player_id"))]
            return 200, {}
        return 404, {"error": "no_such_path"}

    def parse_frame(self, conn):
        buf = conn.inbuf
        if len(buf) < 2:
            return False
        opcode = buf[0] & 0x0F
        masked = buf[1] & 0x80
        n = buf[1] & 0x7F
        at = 2
        if n == 126:
            if len(buf) < 4:
                return False
            n = struct.unpack(">H", buf[2:4])[0]
            at = 4
        elif n == 127:
            if len(buf) < 10:
                return False
            n = struct.unpack(">Q", buf[2:10])[0]
            at = 10
        if not masked:
            self.received.append("<unmasked frame>")
            self.close(conn)
            return False
        if len(buf) < at + 4 + n:
            return False
        key = buf[at:at + 4]
        payload = bytes(b ^ key[i % 4] for i, b in enumerate(buf[at + 4:at + 4 + n]))
        conn.inbuf = buf[at + 4 + n:]
        if opcode == 8:
            self.close(conn)
            return False
        if opcode == 9:
            self.write(conn, self.frame(10, payload))
        elif opcode == 1:
            text = payload.decode("utf-8", "replace")
            self.received.append(text)
            try:
                msg = json.loads(text)
            except ValueError:
                self.send(conn, {"op": "error", "code": "bad_json"})
                return True
            if isinstance(msg, dict):
                self.handle(conn.player, msg)
        return True

    # ---- lobby --------------------------------------------------------
    def deliver(self, player, obj):
        if player.conn:
            self.send(player.conn, obj)
        else:
            self.bot_receive(player, obj)

    def slot_rows(self, lobby):
        rows = []
        for m in sorted(lobby.members, key=lambda m: m.slot):
            if m.spectator:
                continue
            row = {"slot": m.slot, "player_id": m.id, "path": "", "path_fresh": False,
                   "display_name": m.name, "ready": m.ready, "country": "ZZ"}
            if m.offer is not None:
                row["mod_offer"] = {"pkgs": m.offer}
            rows.append(row)
        return rows

    def room_state(self, lobby, op, extra_first=None):
        msg = {"op": op}
        if extra_first:
            msg.update(extra_first)
        guests = [m for m in lobby.members if m is not lobby.host]
        msg.update({
            "lobby_id": lobby.id,
            "session_id": lobby.session_id,
            "host_endpoint": lobby.host.public or lobby.host.endpoint(),
            "guest_endpoint": guests[0].endpoint() if guests else "",
            "host_player_id": lobby.host.id,
            "player_count": len(lobby.members),
            "max_slots": lobby.max_slots,
            "all_ready": all(m.ready for m in lobby.members) and len(lobby.members) > 1,
            "allow_spectators": lobby.allow_spectators,
            "max_spectators": 4 if lobby.allow_spectators else 0,
            "spectator_count": 0,
            "spectator_slot_base": 64,
        })
        if lobby.caps is not None:
            msg["match_caps"] = lobby.caps
        msg["slots"] = self.slot_rows(lobby)
        msg["spectators"] = []
        return msg

    def update_room(self, lobby):
        for m in list(lobby.members):
            self.deliver(m, self.room_state(lobby, "lobby_update"))

    def leave(self, p, notify_self=True, op="left"):
        lobby = p.lobby
        if not lobby:
            return
        lobby.members.remove(p)
        p.lobby = None
        p.slot = -1
        p.ready = False
        if notify_self:
            self.deliver(p, {"op": op})
        if p is lobby.host or not lobby.members:
            for m in list(lobby.members):
                m.lobby = None
                self.deliver(m, {"op": "lobby_closed"})
            lobby.members = []
            self.lobbies.pop(lobby.id, None)
        else:
            self.update_room(lobby)

    def error(self, p, code):
        self.deliver(p, {"op": "error", "code": code})

    def handle(self, p, msg):
        op = msg.get("op")
        handler = getattr(self, "op_" + str(op), None)
        if handler is None:
            self.error(p, "unknown_op")
            return
        handler(p, msg)

    def op_hello(self, p, msg):
        p.name = str(msg.get("display_name", ""))
        p.game_name = str(msg.get("game_name", ""))

    def op_list(self, p, msg):
        game = msg.get("game_name")
        version = msg.get("game_version")
        players = []
        for c in self.conns:
            q = c.player
            if game and q.game_name and q.game_name != game:
                continue
            players.append({"display_name": q.name, "country": "ZZ",
                            "lobby_id": q.lobby.id if q.lobby else "",
                            "lobby_name": q.lobby.name if q.lobby else "",
                            "hosting": bool(q.lobby and q.lobby.host is q), "tag": "",
                            "account": "", "game_name": q.game_name})
        lobbies = []
        for lobby in self.lobbies.values():
            if game and lobby.game_name != game:
                continue
            if version and lobby.game_version != version:
                continue
            lobbies.append({"lobby_id": lobby.id, "name": lobby.name, "game_name": lobby.game_name,
                            "game_version": lobby.game_version, "player_count": len(lobby.members),
                            "max_slots": lobby.max_slots, "has_password": bool(lobby.password),
                            "host_country": "ZZ", "allow_spectators": lobby.allow_spectators,
                            "max_spectators": 0, "spectator_count": 0})
        self.deliver(p, {"op": "lobby_list", "players": players, "lobbies": lobbies})

    def op_get_turn_credentials(self, p, msg):
        mode = self.settings["turn"]
        if mode == "fail":
            self.deliver(p, {"op": "turn_credentials", "ok": False, "error": "turn_off"})
            return
        reply = {"op": "turn_credentials", "ok": True, "stun_host": "127.0.0.1", "stun_port": 3478,
                 "turn_host": "127.0.0.1", "turn_port": 3479, "username": "1700000000:" + p.id,
                 "password": "turn-secret-" + p.id, "ttl_secs": 600}
        if mode == "incomplete":
            reply["password"] = ""
        self.deliver(p, reply)

    def op_create(self, p, msg):
        if p.lobby:
            self.leave(p, notify_self=False)
        lobby = Lobby(p, str(msg.get("name", "")), str(msg.get("game_name", "")),
                      str(msg.get("game_version", "")), str(msg.get("password", "")),
                      int(msg.get("max_slots", 2)), bool(msg.get("allow_spectators", False)))
        p.name = str(msg.get("display_name", p.name))
        p.bind = str(msg.get("host_bind", ""))
        p.offer = None
        lobby.caps = msg.get("match_caps")
        self.lobbies[lobby.id] = lobby
        self.deliver(p, self.room_state(lobby, "created", {"local_slot": 0}))

    def op_join(self, p, msg):
        lobby = self.lobbies.get(msg.get("lobby_id"))
        if lobby is None:
            self.error(p, "no_such_lobby")
            return
        if lobby.password and lobby.password != msg.get("password"):
            self.error(p, "bad_password")
            return
        slot = lobby.free_slot()
        if slot < 0:
            self.error(p, "lobby_full")
            return
        offer = (msg.get("mod_offer") or {}).get("pkgs", [])
        plan = (lobby.caps or {}).get("mod_plan", [])
        held = {row.get("id") for row in offer}
        missing = [row for row in plan if row.get("id") not in held]
        if missing:
            self.deliver(p, {"op": "need_mods", "can_transfer": False, "mods": missing})
            return
        if p.lobby:
            self.leave(p, notify_self=False)
        p.name = str(msg.get("display_name", p.name))
        p.bind = str(msg.get("guest_bind", ""))
        p.offer = offer if "mod_offer" in msg else None
        lobby.add(p, slot)
        self.deliver(p, self.room_state(lobby, "joined", {"local_slot": slot}))
        for m in lobby.members:
            if m is not p:
                self.deliver(m, self.room_state(lobby, "lobby_update"))

    def op_leave(self, p, msg):
        if p.lobby:
            self.leave(p)
        else:
            self.deliver(p, {"op": "left"})

    def host_only(self, p):
        if not p.lobby or p.lobby.host is not p:
            self.error(p, "not_host")
            return False
        return True

    def op_kick(self, p, msg):
        if not self.host_only(p):
            return
        target = p.lobby.by_slot(int(msg.get("slot", -1)))
        if target is None or target is p:
            self.error(p, "bad_slot")
            return
        self.leave(target, op="kicked")

    def op_move(self, p, msg):
        if not self.host_only(p):
            return
        m = p.lobby.by_slot(int(msg.get("from_slot", -1)))
        to = int(msg.get("to_slot", -1))
        if m is None or p.lobby.by_slot(to) is not None or not 0 <= to < p.lobby.max_slots:
            self.error(p, "bad_slot")
            return
        m.slot = to
        self.update_room(p.lobby)

    def op_seat_move(self, p, msg):
        to = int(msg.get("to_slot", -1))
        if not p.lobby or p.lobby.by_slot(to) is not None or not 0 <= to < p.lobby.max_slots:
            self.error(p, "bad_slot")
            return
        p.slot = to
        self.update_room(p.lobby)

    def op_seat_swap_request(self, p, msg):
        target = p.lobby.by_slot(int(msg.get("target_slot", -1))) if p.lobby else None
        if target is None:
            self.error(p, "bad_slot")
            return
        self.deliver(target, {"op": "seat_swap_ask", "asker_player_id": p.id, "asker_name": p.name,
                              "from_slot": p.slot})

    def op_seat_swap_answer(self, p, msg):
        asker = None
        if p.lobby:
            for m in p.lobby.members:
                if m.id == msg.get("asker_player_id"):
                    asker = m
        if asker is None:
            self.error(p, "no_swap")
            return
        accept = bool(msg.get("accept"))
        if accept:
            asker.slot, p.slot = p.slot, asker.slot
        self.deliver(asker, {"op": "seat_swap_result", "accept": accept})
        if accept:
            self.update_room(p.lobby)

    def op_set_ready(self, p, msg):
        if not p.lobby:
            self.error(p, "not_in_lobby")
            return
        p.ready = bool(msg.get("ready"))
        if "mod_offer" in msg:
            p.offer = (msg.get("mod_offer") or {}).get("pkgs", [])
        self.update_room(p.lobby)

    def op_set_match_caps(self, p, msg):
        if not self.host_only(p):
            return
        p.lobby.caps = msg.get("match_caps")
        self.update_room(p.lobby)

    def op_start(self, p, msg):
        if not self.host_only(p):
            return
        lobby = p.lobby
        if "match_caps" in msg:
            lobby.caps = msg["match_caps"]
        relay = self.settings["relay"]
        for m in list(lobby.members):
            others = [o for o in lobby.members if o is not lobby.host]
            guest = m if m is not lobby.host else (others[0] if others else None)
            out = self.room_state(lobby, "launch", {"relay_endpoint": "" if relay == "-" else relay,
                                                    "transport": ""})
            if self.settings["endpoints"] == "on":
                out["guest_endpoint"] = guest.endpoint() if guest else ""
            else:
                out.pop("host_endpoint")
                out.pop("guest_endpoint")
            out["host_spectates"] = False
            # Scalars before the nested objects.
            for key in ("match_caps", "slots", "spectators"):
                if key in out:
                    out[key] = out.pop(key)
            self.deliver(m, out)

    def op_chat(self, p, msg):
        if not p.lobby:
            self.error(p, "not_in_lobby")
            return
        line = {"op": "chat", "text": str(msg.get("text", "")), "from_player_id": p.id,
                "from_account": "", "from": p.name, "mid": new_id("m-")}
        for m in list(p.lobby.members):
            self.deliver(m, line)

    def op_server_chat(self, p, msg):
        line = {"op": "server_chat", "text": str(msg.get("text", "")), "from_player_id": p.id,
                "from_account": "", "from": p.name, "mid": new_id("m-")}
        for c in list(self.conns):
            self.send(c, line)

    def op_signal(self, p, msg):
        if not p.lobby:
            self.error(p, "not_in_lobby")
            return
        out = {"op": "signal", "type": int(msg.get("type", 0)), "flag": int(msg.get("flag", 0)),
               "text": str(msg.get("text", "")), "from_player_id": p.id}
        to = msg.get("to_player_id") or ""
        for m in list(p.lobby.members):
            if m is p:
                continue
            if to and m.id != to:
                continue
            self.deliver(m, out)

    def op_set_blocks(self, p, msg):
        pass

    def op_set_host_endpoint(self, p, msg):
        if not self.host_only(p):
            return
        p.public = str(msg.get("host_endpoint", ""))
        self.update_room(p.lobby)

    def op_path_report(self, p, msg):
        pass

    def probe_point(self):
        return {"endpoint": "127.0.0.1:%d" % self.probe.getsockname()[1], "magic": 1414745936, "type": 200}

    def op_automatch_rulesets(self, p, msg):
        rules = [{"id": "duel", "label": "Duel", "caps_summary": "delay 4", "game_version": "dev",
                  "match_caps": {"v": 1, "input_delay": 4}},
                 {"label": "no id"},
                 {"id": "coop", "label": "Co-op", "caps_summary": "", "game_version": "dev"}]
        self.deliver(p, {"op": "automatch_rulesets_ok", "probe": self.probe_point(), "rulesets": rules})

    def automatch_refused(self, p):
        code = self.settings["am_error"]
        if code == "-":
            return False
        self.deliver(p, {"op": "error", "code": code, "retry_secs": int(self.settings["am_retry"])})
        return True

    def op_automatch_queue(self, p, msg):
        if self.automatch_refused(p):
            return
        p.ticket = new_id("t-")
        if p not in self.queue:
            self.queue.append(p)
        self.deliver(p, {"op": "automatch_queued", "ticket_id": p.ticket, "titles": [{"pool": len(self.queue) + 1}],
                         "probe": self.probe_point()})

    def op_automatch_accept(self, p, msg):
        accept = bool(msg.get("accept"))
        self.deliver(p, {"op": "automatch_accept_ok", "accept": accept})
        if p in self.queue:
            self.queue.remove(p)
        if accept:
            # Both accepted: the server seats them in a room of their own.
            opp = self.bot("opponent")
            lobby = Lobby(opp, "Automatch", "Voltan Rising", "dev", "", 2, False)
            self.lobbies[lobby.id] = lobby
            p.bind = "0.0.0.0:7790"
            lobby.add(p, 1)
            self.deliver(p, self.room_state(lobby, "joined", {"local_slot": 1}))

    def op_automatch_cancel(self, p, msg):
        if p in self.queue:
            self.queue.remove(p)
        self.deliver(p, {"op": "automatch_cancelled"})

    def op_automatch_rtt(self, p, msg):
        p.rtt = msg.get("rtt_ms")
        self.deliver(p, {"op": "automatch_rtt_ok"})

    def op_desync_report(self, p, msg):
        pass

    def op_chat_report(self, p, msg):
        pass

    # ---- bots ---------------------------------------------------------
    def bot_receive(self, bot, obj):
        if obj.get("op") != "signal":
            return
        bot.signals.append(obj)
        lobby = bot.lobby
        if lobby is None:
            return
        if obj["type"] == 100 and lobby.host is bot:
            self.op_signal(bot, {"to_player_id": "", "type": 101, "flag": 0, "text": obj["text"]})
        elif obj["type"] == 101 and lobby.host is not bot:
            self.op_signal(bot, {"to_player_id": "", "type": 102, "flag": 0, "text": bot.rtt_report})

    def bot(self, name):
        if name not in self.bots:
            self.bots[name] = Player(name)
            self.bots[name].game_name = "Voltan Rising"
            self.bots[name].bind = "0.0.0.0:" + str(rng.randint(20000, 30000))
        return self.bots[name]

    # ---- control ------------------------------------------------------
    def control(self, line):
        word, _, rest = line.partition(" ")
        try:
            return "OK " + (self.command(word, rest) or "")
        except Exception as e:  # a bad command is the test's fault: say so
            return "ERR %s: %s" % (type(e).__name__, e)

    def command(self, word, rest):
        args = rest.split(" ")
        if word == "received":
            texts = self.received
            if rest:
                texts = [t for t in texts if '"op":"%s"' % rest in t]
            self.received = []
            return json.dumps(texts)
        if word == "auth_account":
            self.accounts[args[0]] = {"secret": args[1], "handle": args[2], "discord": "disc_" + args[2]}
            return ""
        if word == "auth_log":
            texts = self.auth_log
            self.auth_log = []
            return json.dumps(texts)
        if word == "auth_issued":
            return json.dumps(self.auth_issued)
        if word == "tls_failures":
            out = json.dumps(self.tls_failures)
            self.tls_failures = []
            return out
        if word == "raw":
            out = json.dumps(self.raw.decode("latin-1"))
            self.raw = b""
            return out
        if word == "clients":
            return str(len(self.conns))
        if word == "set":
            self.settings[args[0]] = args[1]
            if args[0] == "reading":
                for c in list(self.conns):
                    self.flush(c)
            return ""
        if word == "send":
            for c in list(self.conns):
                self.write(c, self.frame(1, rest.encode()))
            return ""
        if word == "send_masked":
            for c in list(self.conns):
                self.write(c, self.frame(1, rest.encode(), masked=True))
            return ""
        if word == "send_long":
            for c in list(self.conns):
                self.write(c, self.frame(1, rest.encode(), long_form=True))
            return ""
        if word == "send_big":
            n = int(args[0])
            head = '{"op":"chat","text":"'
            text = head + "x" * (n - len(head) - 2) + '"}'
            for c in list(self.conns):
                self.write(c, self.frame(1, text.encode()))
            return ""
        if word in ("send_close", "send_ping", "send_binary"):
            opcode = {"send_close": 8, "send_ping": 9, "send_binary": 2}[word]
            for c in list(self.conns):
                self.write(c, self.frame(opcode, b"\x03\xe8" if opcode == 8 else b"xy"))
            return ""
        if word == "bot_host":
            bot = self.bot(args[0])
            slots = int(args[1]) if len(args) > 1 else 2
            lobby = Lobby(bot, bot.name + "'s room", "Voltan Rising", "dev", "", slots, False)
            self.lobbies[lobby.id] = lobby
            return lobby.id
        if word == "bot_caps":
            bot = self.bot(args[0])
            bot.lobby.caps = json.loads(rest.partition(" ")[2])
            self.update_room(bot.lobby)
            return ""
        if word == "bot_join":
            bot = self.bot(args[0])
            msg = {"lobby_id": args[1], "password": "", "guest_bind": bot.bind, "display_name": bot.name}
            if len(args) > 2:
                msg["mod_offer"] = {"pkgs": [{"id": i, "ver": "1", "n": "", "f": ""} for i in args[2].split(",")]}
            self.op_join(bot, msg)
            return str(bot.slot)
        if word == "am_found":
            for q in list(self.queue):
                msg = {"op": "automatch_found", "ticket_id": q.ticket, "opponent": "opponent",
                       "opponent_country": "ZZ", "ruleset_id": "duel", "label": "Duel", "est_rtt_ms": 30}
                if args[0] != "-":
                    msg["accept_secs"] = int(args[0])
                self.deliver(q, msg)
            return ""
        if word == "bot_endpoint":
            self.bot(args[0]).bind = args[1]
            return ""
        if word == "bot_offer":
            bot = self.bot(args[0])
            pkgs = [{"id": i, "ver": "1", "n": "", "f": ""} for i in args[1].split(",")]
            self.op_set_ready(bot, {"ready": bot.ready, "mod_offer": {"pkgs": pkgs}})
            return ""
        if word == "bot_ready":
            self.op_set_ready(self.bot(args[0]), {"ready": args[1] == "1"})
            return ""
        if word == "bot_chat":
            self.op_chat(self.bot(args[0]), {"text": rest.partition(" ")[2]})
            return ""
        if word == "bot_signal":
            text = " ".join(args[4:])
            self.op_signal(self.bot(args[0]), {"to_player_id": "" if args[1] == "-" else args[1],
                                               "type": int(args[2]), "flag": int(args[3]), "text": text})
            return ""
        if word == "bot_swap":
            self.op_seat_swap_request(self.bot(args[0]), {"target_slot": int(args[1])})
            return ""
        if word == "bot_kick":
            self.op_kick(self.bot(args[0]), {"slot": int(args[1])})
            return ""
        if word == "bot_start":
            self.op_start(self.bot(args[0]), {})
            return ""
        if word == "bot_leave":
            self.op_leave(self.bot(args[0]), {})
            return ""
        if word == "bot_rtt":
            self.bot(args[0]).rtt_report = args[1]
            return ""
        if word == "bot_signals":
            bot = self.bot(args[0])
            out = json.dumps(bot.signals)
            bot.signals = []
            return out
        if word == "system_chat":
            lobby = self.lobbies[args[0]]
            for m in list(lobby.members):
                self.deliver(m, {"op": "chat", "text": rest.partition(" ")[2], "from_player_id": "",
                                 "from_account": "", "from": "", "mid": "", "system": True})
            return ""
        if word == "server_chat":
            for c in list(self.conns):
                self.send(c, {"op": "server_chat", "text": rest, "from_player_id": "server",
                              "from_account": "", "from": "Server", "mid": new_id("m-")})
            return ""
        raise ValueError("unknown command " + word)

    def run(self):
        print("PORT %d" % self.listener.getsockname()[1], flush=True)
        while True:
            for key, events in self.sel.select():
                if key.data == "listen":
                    self.accept()
                elif key.data == "probe":
                    try:
                        data, sender = self.probe.recvfrom(512)
                    except BlockingIOError:
                        continue
                    if self.settings["probe"] == "echo":
                        self.probe.sendto(data, sender)
                elif key.data == "control":
                    data = os.read(sys.stdin.fileno(), 65536)
                    if not data:
                        return
                    self.stdin_buf += data
                    while b"\n" in self.stdin_buf:
                        line, _, self.stdin_buf = self.stdin_buf.partition(b"\n")
                        # Take in everything the clients sent before the command.
                        for c in list(self.conns):
                            self.read(c)
                        reply = self.control(line.decode("utf-8", "replace"))
                        sys.stdout.write(reply.replace("\n", " ") + "\n")
                        sys.stdout.flush()
                else:
                    conn = key.data
                    if events & selectors.EVENT_READ:
                        self.read(conn)
                    if events & selectors.EVENT_WRITE:
                        self.flush(conn)


class Proxy:
    """A man in the middle: TLS with its own certificate towards the client,
    TLS towards the lobby, and what the client said kept in clear."""

    def __init__(self, tls, upstream_port, upstream_ca):
        self.tls = tls
        self.upstream_port = upstream_port
        self.upstream = ssl.create_default_context(cafile=upstream_ca)
        self.listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(16)
        self.lock = threading.Lock()
        self.raw = b""
        self.tls_failures = []

    def serve(self, sock):
        try:
            client = self.tls.wrap_socket(sock, server_side=True)
        except (ssl.SSLError, OSError) as e:
            with self.lock:
                self.tls_failures.append(getattr(e, "reason", None) or str(e))
            sock.close()
            return
        try:
            lobby = self.upstream.wrap_socket(socket.create_connection(("127.0.0.1", self.upstream_port)),
                                              server_hostname="127.0.0.1")
        except OSError:
            client.close()
            return
        # One thread per connection relays both ways: a TLS socket must not
        # be read and written from two threads at once.
        peer = {client: lobby, lobby: client}
        try:
            while True:
                ready = [s for s in peer if s.pending()] or select.select(list(peer), [], [])[0]
                for src in ready:
                    data = src.recv(65536)
                    if not data:
                        raise OSError("closed")
                    if src is client:
                        with self.lock:
                            self.raw += data
                    peer[src].sendall(data)
        except OSError:
            pass
        client.close()
        lobby.close()

    def accept_loop(self):
        while True:
            try:
                sock, _ = self.listener.accept()
            except OSError:
                return
            threading.Thread(target=self.serve, args=(sock,), daemon=True).start()

    def run(self):
        print("PORT %d" % self.listener.getsockname()[1], flush=True)
        threading.Thread(target=self.accept_loop, daemon=True).start()
        for line in sys.stdin:
            word = line.strip()
            with self.lock:
                if word == "raw":
                    out, self.raw = json.dumps(self.raw.decode("latin-1")), b""
                elif word == "tls_failures":
                    out, self.tls_failures = json.dumps(self.tls_failures), []
                else:
                    print("ERR unknown command", flush=True)
                    continue
            print("OK " + out, flush=True)


def main():
    port = 0
    tls = None
    proxy_to = 0
    upstream_ca = None
    argv = sys.argv[1:]
    while argv:
        if argv[0] == "--port":
            port = int(argv[1])
            argv = argv[2:]
        elif argv[0] == "--tls":
            tls = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
            tls.load_cert_chain(argv[1], argv[2])
            argv = argv[3:]
        elif argv[0] == "--proxy-to":
            proxy_to = int(argv[1])
            argv = argv[2:]
        elif argv[0] == "--upstream-ca":
            upstream_ca = argv[1]
            argv = argv[2:]
        else:
            sys.exit("unknown argument " + argv[0])
    if proxy_to:
        Proxy(tls, proxy_to, upstream_ca).run()
    else:
        Server(port, tls).run()


if __name__ == "__main__":
    main()
