/* A Windows host of rotorlink.dll, written as a host application would:
 * LoadLibraryA from its own folder, GetProcAddress by name, FreeLibrary.
 * It drives a controller (the Linux simulator in the tests) through one
 * session and exits 0 only when every step gave what it should.
 * Usage: e2e_host tcp HOST PORT | e2e_host com PORTNAME */
#include "rotorlink.h"

#include <windows.h>

#include <math.h>
#include <stdio.h>
#include <string.h>

typedef int32_t (*com_init_fn)(const char *, int32_t);
typedef int32_t (*eth_init_fn)(const char *, int32_t);
typedef int32_t (*free_fn)(void);
typedef int32_t (*new_app_id_fn)(azel_app_id *);
typedef int32_t (*logon_fn)(const azel_logon_args *);
typedef int32_t (*get_angle_fn)(azel_angle_args *);
typedef int32_t (*set_angles_fn)(const azel_app_id *, const azel_angles_args *);
typedef int32_t (*get_angles_fn)(azel_angles_args *);
typedef int32_t (*get_config_fn)(const azel_config_args *);
typedef int32_t (*set_config_fn)(const azel_app_id *, const azel_config_args *);
typedef int32_t (*get_rotor_config_fn)(const azel_rotor_config_args *);
typedef int32_t (*set_rotor_config_fn)(const azel_app_id *, const azel_rotor_config_args *);
typedef int32_t (*get_el_map_fn)(const azel_el_map_args *);

static int failures = 0;

static void check(int ok, const char *step, int32_t result) {
    printf("%-44s %s (result %d)\n", step, ok ? "ok" : "FAILED", (int)result);
    if (!ok) ++failures;
}

static FARPROC need(HMODULE lib, const char *name) {
    FARPROC p = GetProcAddress(lib, name);
    if (!p) {
        printf("missing export %s\n", name);
        ++failures;
    }
    return p;
}

/* Through the generic function pointer type, which converts to any other. */
typedef void (*any_fn)(void);
#define BIND(type, name) type name = (type)(any_fn)need(lib, "azel_" #name)

int main(int argc, char **argv) {
    char path[MAX_PATH];
    DWORD n = GetModuleFileNameA(NULL, path, MAX_PATH);
    while (n > 0 && path[n - 1] != '\\' && path[n - 1] != '/') --n;
    path[n] = '\0';
    strncat(path, "rotorlink.dll", MAX_PATH - strlen(path) - 1);

    if (argc < 3 || (strcmp(argv[1], "tcp") == 0 && argc < 4)) {
        fprintf(stderr, "usage: e2e_host tcp HOST PORT | e2e_host com PORTNAME\n");
        return 2;
    }
    HMODULE lib = LoadLibraryA(path);
    if (!lib) {
        printf("LoadLibraryA(%s) failed: %lu\n", path, (unsigned long)GetLastError());
        return 1;
    }
    BIND(com_init_fn, com_init);
    BIND(eth_init_fn, eth_init);
    BIND(free_fn, free);
    BIND(new_app_id_fn, new_app_id);
    BIND(logon_fn, logon);
    BIND(logon_fn, logout);
    BIND(get_angle_fn, get_rotor_angle);
    BIND(get_angles_fn, get_all_rotor_angles);
    BIND(set_angles_fn, set_all_rotor_angles);
    BIND(get_config_fn, get_config);
    BIND(set_config_fn, set_config);
    BIND(get_rotor_config_fn, get_rotor_config);
    BIND(set_rotor_config_fn, set_rotor_config);
    BIND(get_el_map_fn, get_el_map);
    if (failures) return 1;

    int32_t r;
    if (strcmp(argv[1], "tcp") == 0) {
        r = eth_init(argv[2], atoi(argv[3]));
        check(r == AZEL_OK, "eth_init", r);
    } else {
        r = com_init(argv[2], 115200);
        check(r == AZEL_OK, "com_init", r);
    }
    if (r != AZEL_OK) return 1;

    azel_app_id id;
    r = new_app_id(&id);
    check(r == AZEL_OK, "new_app_id", r);
    azel_logon_args logon_args = {1, 1, id};
    r = logon(&logon_args);
    check(r == AZEL_OK, "logon", r);

    /* Set both angles away from where they are and watch rotor 0 move there
     * through the angles between. */
    azel_angles_args now = {1, 1, 0, {0, 0}, 0};
    r = get_all_rotor_angles(&now);
    check(r == AZEL_OK, "get_all_rotor_angles", r);
    const float t0 = now.angles[0] < 20.0f ? 40.0f : 5.0f, t1 = now.angles[1] < 20.0f ? 30.0f : 10.0f;
    azel_angles_args target = {1, 1, 0, {t0, t1}, 0};
    r = set_all_rotor_angles(&id, &target);
    check(r == AZEL_OK, "set_all_rotor_angles", r);
    int between = 0, arrived = 0;
    for (int i = 0; i < 100 && !arrived; ++i) {
        azel_angle_args a = {1, 1, 0, -1000.0f, 0};
        r = get_rotor_angle(&a);
        if (r != AZEL_OK) break;
        if (fabsf(a.angle - now.angles[0]) > 0.5f && fabsf(a.angle - t0) > 0.5f) between = 1;
        arrived = fabsf(a.angle - t0) < 0.01f;
        Sleep(50);
    }
    check(arrived && between, "rotor 0 moved through to its target", r);
    azel_angles_args both = {1, 1, 0, {0, 0}, 0};
    r = get_all_rotor_angles(&both);
    for (int i = 0; i < 100 && r == AZEL_OK && fabsf(both.angles[1] - t1) >= 0.01f; ++i) {
        Sleep(50);
        r = get_all_rotor_angles(&both);
    }
    check(r == AZEL_OK && fabsf(both.angles[0] - t0) < 0.01f && fabsf(both.angles[1] - t1) < 0.01f,
          "both rotors at their targets", r);

    /* Controller configuration: change one setting, write, read back. */
    azel_config cfg, back;
    azel_config_args ca = {1, 1, &cfg};
    r = get_config(&ca);
    check(r == AZEL_OK, "get_config", r);
    cfg.use_short_way = (uint8_t)!cfg.use_short_way;
    r = set_config(&id, &ca);
    check(r == AZEL_OK, "set_config", r);
    azel_config_args cb = {1, 1, &back};
    r = get_config(&cb);
    check(r == AZEL_OK && memcmp(&cfg, &back, sizeof cfg) == 0, "config block round-trips", r);

    /* Rotor configuration: change one field; reserved bytes travel unchanged. */
    azel_rotor_config rc, rback;
    azel_rotor_config_args ra = {1, 1, 1, &rc};
    r = get_rotor_config(&ra);
    check(r == AZEL_OK, "get_rotor_config 1", r);
    rc.max_power = (uint8_t)(rc.max_power == 77 ? 78 : 77);
    r = set_rotor_config(&id, &ra);
    check(r == AZEL_OK, "set_rotor_config 1", r);
    azel_rotor_config_args rb = {1, 1, 1, &rback};
    r = get_rotor_config(&rb);
    check(r == AZEL_OK && memcmp(&rc, &rback, sizeof rc) == 0, "rotor block round-trips, reserved included", r);

    /* Elevation map into map[5..14]: the simulator's bytes 0..9 (byte i holds i). */
    uint8_t map[32];
    memset(map, 0xEE, sizeof map);
    azel_el_map_args ma = {1, 1, map, 5, 14};
    r = get_el_map(&ma);
    int map_ok = r == AZEL_OK && map[4] == 0xEE && map[15] == 0xEE;
    for (int i = 5; i <= 14; ++i) map_ok = map_ok && map[i] == i - 5;
    check(map_ok, "get_el_map 5..14", r);

    r = logout(&logon_args);
    check(r == AZEL_OK, "logout", r);
    r = free();
    check(r == AZEL_OK, "free", r);
    check(FreeLibrary(lib) != 0, "FreeLibrary", 0);
    printf("%s: %s\n", argv[1], failures ? "FAILED" : "all steps ok");
    return failures ? 1 : 0;
}
