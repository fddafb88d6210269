// Gamepad slots over SDL's game-controller interface.
#include "launcher/core/kui_gamepad.h"

#include <SDL2/SDL.h>

#include <cstdio>
#include <cstring>

#include "launcher/core/kui_text.h"

namespace {

struct gamepad_slot {
    int32_t instance_id;
    SDL_GameController *controller;  // null: a free slot
    bool gyro_enabled;
};

gamepad_slot slots[KUI_GAMEPAD_MAX];
kui_gamepad_info current[KUI_GAMEPAD_MAX];
int current_count;

gamepad_slot *slot_of(int32_t id) {
    for (gamepad_slot &s : slots)
        if (s.controller && s.instance_id == id) return &s;
    return nullptr;
}

void gyro_off(gamepad_slot &s) {
    if (s.gyro_enabled) SDL_GameControllerSetSensorEnabled(s.controller, SDL_SENSOR_GYRO, SDL_FALSE);
    s.gyro_enabled = false;
}

void close_slot(gamepad_slot &s) {
    gyro_off(s);
    SDL_GameControllerClose(s.controller);
    s = gamepad_slot{};
}

gamepad_slot *open_slot(int device, const kui_gamepad_info &info) {
    for (gamepad_slot &s : slots) {
        if (s.controller) continue;
        s.controller = SDL_GameControllerOpen(device);
        if (!s.controller) return nullptr;
        s.instance_id = info.instance_id;
        char *mapping = SDL_GameControllerMapping(s.controller);
        fprintf(stderr, "[launcher] gamepad opened: id=%u name=\"%s\" guid=%s mapping=\"%s\"\n",
                (unsigned)info.instance_id, info.name, info.guid[0] ? info.guid : "unknown",
                mapping ? mapping : "");
        SDL_free(mapping);
        return &s;
    }
    return nullptr;
}

void read_gyro(gamepad_slot &s, kui_gamepad_info &info, bool want) {
    if (!want) {
        gyro_off(s);
        return;
    }
    if (!s.gyro_enabled && SDL_GameControllerHasSensor(s.controller, SDL_SENSOR_GYRO))
        s.gyro_enabled = SDL_GameControllerSetSensorEnabled(s.controller, SDL_SENSOR_GYRO, SDL_TRUE) == 0;
    float v[3];
    if (s.gyro_enabled && SDL_GameControllerGetSensorData(s.controller, SDL_SENSOR_GYRO, v, 3) == 0) {
        info.gyro = v[2];
        info.gyro_valid = 1;
    }
}

}  // namespace

int kui_gamepads_poll(kui_gamepad_info *list, int capacity, bool want_gyro) {
    if (!list || capacity < 1) return 0;
    if (capacity > KUI_GAMEPAD_MAX) capacity = KUI_GAMEPAD_MAX;
    memset(list, 0, sizeof *list * (size_t)capacity);
    int n = 0;
    for (int device = 0; device < SDL_NumJoysticks() && n < capacity; device++) {
        if (!SDL_IsGameController(device)) continue;
        int32_t id = SDL_JoystickGetDeviceInstanceID(device);
        if (id < 0) continue;
        kui_gamepad_info &info = list[n++];
        info.instance_id = id;
        const char *name = SDL_GameControllerNameForIndex(device);
        kui_copy_text(info.name, name && name[0] ? name : "Gamepad");
        SDL_JoystickGetGUIDString(SDL_JoystickGetDeviceGUID(device), info.guid, sizeof info.guid);
        gamepad_slot *s = slot_of(id);
        if (!s) s = open_slot(device, info);
        if (s) read_gyro(*s, info, want_gyro);
    }
    for (gamepad_slot &s : slots) {
        if (!s.controller) continue;
        bool listed = false;
        for (int i = 0; i < n; i++) listed = listed || list[i].instance_id == s.instance_id;
        if (!listed) close_slot(s);
    }
    return n;
}

bool kui_gamepad_is_idle(int32_t instance_id) {
    gamepad_slot *s = slot_of(instance_id);
    if (!s) return true;
    for (int b = 0; b <= 20; b++)
        if (SDL_GameControllerGetButton(s->controller, (SDL_GameControllerButton)b)) return false;
    for (int a = 0; a < 6; a++) {
        int v = SDL_GameControllerGetAxis(s->controller, (SDL_GameControllerAxis)a);
        if (v < -7999 || v > 7999) return false;
    }
    return true;
}

uint32_t kui_gamepad_buttons(int32_t instance_id) {
    gamepad_slot *s = slot_of(instance_id);
    uint32_t mask = 0;
    if (s)
        for (int b = 0; b <= 20; b++)
            if (SDL_GameControllerGetButton(s->controller, (SDL_GameControllerButton)b)) mask |= 1u << b;
    return mask;
}

void kui_gamepads_close_all() {
    for (gamepad_slot &s : slots)
        if (s.controller) close_slot(s);
    current_count = 0;
}

int kui_gamepads_refresh(bool want_gyro) {
    current_count = kui_gamepads_poll(current, KUI_GAMEPAD_MAX, want_gyro);
    return current_count;
}

const kui_gamepad_info *kui_gamepad_list(int *count) {
    if (count) *count = current_count;
    return current;
}

const kui_gamepad_info *kui_gamepad_find(const kui_gamepad_info *list, int count, const char *guid) {
    if (!list || !guid || !guid[0]) return nullptr;
    for (int i = 0; i < count; i++)
        if (strcmp(list[i].guid, guid) == 0) return &list[i];
    return nullptr;
}
