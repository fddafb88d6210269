// Console presets that pre-fill a host description, and console-name
// matchers. Names are compared whole, ignoring ASCII case.
#pragma once

struct kui_host_desc;

// 1 when the name is known (its fields are set), 0 otherwise (console id
// cleared, media "ROM"). A null description changes nothing.
int kui_console_preset(const char *name, kui_host_desc *desc);

int kui_console_is_gb(const char *name);
int kui_console_is_gbc(const char *name);
int kui_console_is_genesis(const char *name);
int kui_console_is_nds(const char *name);
int kui_console_is_nes(const char *name);
int kui_console_is_psx(const char *name);
int kui_console_is_snes(const char *name);
