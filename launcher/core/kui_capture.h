// Binding capture: the launcher loop offers every SDL event here first while
// a key, pad button, stick, hotkey or camera-key capture runs, and the event
// becomes the binding the page asked for.
#pragma once

#include <cstdint>

struct kui_model;
union SDL_Event;

// 0 when no capture of any kind runs (the event is the page's); 1 otherwise,
// whether or not the event made a binding.
int kui_capture_event(kui_model *m, const SDL_Event *event);
// The loop's step each frame during a gamepad capture: the wait for the pad's
// release ends once it is idle, and for PlayStation directions a held d-pad
// button is stored at once.
void kui_capture_frame(kui_model *m);
// The SDL instance id of the pad a gamepad capture of the current player
// listens to: the connected pad with the player's identifier whatever its
// id, else the player's pad instance when not 0; -1 for none.
int32_t kui_capture_expected_pad(const kui_model *m);
