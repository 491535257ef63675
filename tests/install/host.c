/* A host of the installed library: opens a TCP link to a controller, reads
 * rotor 0's angle and prints it with one decimal. It is built against the
 * installed header, and either loads the library with dlopen from
 * ROTORLINK_LIBRARY (its full path, from pkg-config or the CMake package)
 * or, with ROTORLINK_LINKED, is linked to it. */
#include "rotorlink.h"

#include <stdio.h>
#include <stdlib.h>

#ifndef ROTORLINK_LINKED
#include <dlfcn.h>
#endif

typedef int32_t (*eth_init_fn)(const char *, int32_t);
typedef int32_t (*get_angle_fn)(azel_angle_args *);
typedef int32_t (*free_fn)(void);

int main(int argc, char **argv)
{
    if (argc != 3) {
        fprintf(stderr, "usage: %s HOST PORT\n", argv[0]);
        return 2;
    }
#ifdef ROTORLINK_LINKED
    eth_init_fn eth_init = azel_eth_init;
    get_angle_fn get_angle = azel_get_rotor_angle;
    free_fn link_free = azel_free;
#else
    void *lib = dlopen(ROTORLINK_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
        fprintf(stderr, "host: %s\n", dlerror());
        return 1;
    }
    eth_init_fn eth_init = (eth_init_fn)dlsym(lib, "azel_eth_init");
    get_angle_fn get_angle = (get_angle_fn)dlsym(lib, "azel_get_rotor_angle");
    free_fn link_free = (free_fn)dlsym(lib, "azel_free");
    if (!eth_init || !get_angle || !link_free) {
        fprintf(stderr, "host: missing exports in %s\n", ROTORLINK_LIBRARY);
        return 1;
    }
#endif
    int32_t r = eth_init(argv[1], (int32_t)atoi(argv[2]));
    azel_angle_args a = {1, 1, 0, 0.0f, 0};
    if (r == AZEL_OK)
        r = get_angle(&a);
    link_free();
    if (r != AZEL_OK) {
        fprintf(stderr, "host: result %d\n", (int)r);
        return 1;
    }
    printf("%.1f\n", (double)a.angle);
    return 0;
}
