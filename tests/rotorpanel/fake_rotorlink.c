/* A stand-in for rotorlink.so (and rotorlink.dll) with the same exports, for the console's
 * tests: each call counts itself, records what it was given and returns the
 * result the test put into fake_result. Outputs are written only on
 * AZEL_OK, as the real library does. Variants leave exports out
 * (FAKE_WITHOUT_STOP_ROTOR, FAKE_WITHOUT_LAST, FAKE_LINK_ONLY). */
#include "fake_rotorlink.h"
#include "rotorlink.h"

#include <string.h>

#ifdef _WIN32
#define FAKE_API __declspec(dllexport)
#else
#define FAKE_API __attribute__((visibility("default")))
#endif

FAKE_API int32_t fake_result[F_COUNT];
FAKE_API int32_t fake_calls[F_COUNT];
FAKE_API azel_app_id fake_new_id;          /* what azel_new_app_id hands out */
FAKE_API char fake_text[256];              /* last port name or host */
FAKE_API int32_t fake_number;              /* last baud rate or TCP port */
FAKE_API azel_app_id fake_app_id;          /* last identifier received */
FAKE_API uint16_t fake_frame[2];           /* frame words of the last record */
FAKE_API uint16_t fake_rotor;              /* rotor of the last record */
FAKE_API float fake_angles[2];             /* angles read by the get calls */
FAKE_API azel_angle_args fake_angle_sent;  /* last set-rotor-angle record */
FAKE_API azel_angles_args fake_angles_sent;
FAKE_API azel_config fake_config;          /* block read by azel_get_config */
FAKE_API azel_config fake_config_sent;     /* block written by azel_set_config */
FAKE_API azel_rotor_config fake_rotor_config;
FAKE_API azel_rotor_config fake_rotor_config_sent;

FAKE_API void fake_reset(void)
{
    memset(fake_result, 0, sizeof fake_result);
    memset(fake_calls, 0, sizeof fake_calls);
    memset(&fake_new_id, 0, sizeof fake_new_id);
    memset(fake_text, 0, sizeof fake_text);
    fake_number = 0;
    memset(&fake_app_id, 0, sizeof fake_app_id);
    memset(fake_frame, 0, sizeof fake_frame);
    fake_rotor = 0;
    memset(fake_angles, 0, sizeof fake_angles);
    memset(&fake_angle_sent, 0, sizeof fake_angle_sent);
    memset(&fake_angles_sent, 0, sizeof fake_angles_sent);
    memset(&fake_config, 0, sizeof fake_config);
    memset(&fake_config_sent, 0, sizeof fake_config_sent);
    memset(&fake_rotor_config, 0, sizeof fake_rotor_config);
    memset(&fake_rotor_config_sent, 0, sizeof fake_rotor_config_sent);
}

static int32_t count(int which)
{
    ++fake_calls[which];
    return fake_result[which];
}

static void frame(uint16_t w1, uint16_t w2)
{
    fake_frame[0] = w1;
    fake_frame[1] = w2;
}

FAKE_API int32_t azel_new_app_id(azel_app_id *id)
{
    int32_t r = count(F_NEW_APP_ID);
    if (r == AZEL_OK)
        *id = fake_new_id;
    return r;
}

FAKE_API int32_t azel_com_init(const char *port_name, int32_t baud_rate)
{
    strncpy(fake_text, port_name, sizeof fake_text - 1);
    fake_number = baud_rate;
    return count(F_COM_INIT);
}

FAKE_API int32_t azel_eth_init(const char *host, int32_t tcp_port)
{
    strncpy(fake_text, host, sizeof fake_text - 1);
    fake_number = tcp_port;
    return count(F_ETH_INIT);
}

#ifndef FAKE_LINK_ONLY
FAKE_API int32_t azel_free(void) { return count(F_FREE); }

FAKE_API int32_t azel_logon(const azel_logon_args *args)
{
    frame(args->frame_word1, args->frame_word2);
    fake_app_id = args->app_id;
    return count(F_LOGON);
}

FAKE_API int32_t azel_logout(const azel_logon_args *args)
{
    frame(args->frame_word1, args->frame_word2);
    fake_app_id = args->app_id;
    return count(F_LOGOUT);
}

FAKE_API int32_t azel_stop_all_rotors(const azel_logon_args *args)
{
    (void)args;
    return count(F_STOP_ALL);
}

#ifndef FAKE_WITHOUT_STOP_ROTOR
FAKE_API int32_t azel_stop_rotor(const azel_stop_args *args)
{
    (void)args;
    return count(F_STOP);
}
#endif

FAKE_API int32_t azel_get_config(const azel_config_args *args)
{
    int32_t r = count(F_GET_CONFIG);
    frame(args->frame_word1, args->frame_word2);
    if (r == AZEL_OK)
        *args->config = fake_config;
    return r;
}

FAKE_API int32_t azel_get_rotor_config(const azel_rotor_config_args *args)
{
    int32_t r = count(F_GET_ROTOR_CONFIG);
    frame(args->frame_word1, args->frame_word2);
    fake_rotor = args->rotor;
    if (r == AZEL_OK)
        *args->config = fake_rotor_config;
    return r;
}

FAKE_API int32_t azel_get_rotor_angle(azel_angle_args *args)
{
    int32_t r = count(F_GET_ANGLE);
    frame(args->frame_word1, args->frame_word2);
    fake_rotor = args->rotor;
    if (r == AZEL_OK)
        args->angle = fake_angles[0];
    return r;
}

FAKE_API int32_t azel_get_all_rotor_angles(azel_angles_args *args)
{
    int32_t r = count(F_GET_ANGLES);
    frame(args->frame_word1, args->frame_word2);
    fake_rotor = args->rotor;
    if (r == AZEL_OK) {
        args->angles[0] = fake_angles[0];
        args->angles[1] = fake_angles[1];
    }
    return r;
}

FAKE_API int32_t azel_set_config(const azel_app_id *app_id, const azel_config_args *args)
{
    frame(args->frame_word1, args->frame_word2);
    fake_app_id = *app_id;
    fake_config_sent = *args->config;
    return count(F_SET_CONFIG);
}

FAKE_API int32_t azel_set_rotor_config(const azel_app_id *app_id, const azel_rotor_config_args *args)
{
    frame(args->frame_word1, args->frame_word2);
    fake_app_id = *app_id;
    fake_rotor = args->rotor;
    fake_rotor_config_sent = *args->config;
    return count(F_SET_ROTOR_CONFIG);
}

FAKE_API int32_t azel_set_rotor_angle(const azel_app_id *app_id, const azel_angle_args *args)
{
    frame(args->frame_word1, args->frame_word2);
    fake_app_id = *app_id;
    fake_angle_sent = *args;
    return count(F_SET_ANGLE);
}

#ifndef FAKE_WITHOUT_LAST
FAKE_API int32_t azel_set_all_rotor_angles(const azel_app_id *app_id, const azel_angles_args *args)
{
    frame(args->frame_word1, args->frame_word2);
    fake_app_id = *app_id;
    fake_angles_sent = *args;
    return count(F_SET_ANGLES);
}
#endif
#endif /* FAKE_LINK_ONLY */
