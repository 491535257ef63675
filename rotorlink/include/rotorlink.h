/*
 * rotorlink - link library for an azimuth/elevation rotator controller.
 *
 * The library keeps one link to the controller (a serial port or a TCP
 * connection) and exports 18 plain C functions. Every function returns a
 * signed 32-bit result code (AZEL_OK and the others below).
 *
 * Records and blocks are owned by the caller. The library reads them only
 * during a call, writes output fields only when the result is AZEL_OK and
 * keeps no pointer after the call returns. Multi-byte fields are
 * little-endian; records use natural alignment.
 *
 * One command at a time may use the link: a command called while another
 * is running returns AZEL_BUSY at once.
 */
#ifndef ROTORLINK_H
#define ROTORLINK_H

#include <stddef.h>
#include <stdint.h>

/* On Windows the .def file names the exports (and their ordinals). */
#if defined(ROTORLINK_BUILD) && !defined(_WIN32)
#define AZEL_API __attribute__((visibility("default")))
#else
#define AZEL_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Result codes. */
#define AZEL_OK 0               /* success */
#define AZEL_BAD_PARAM 1        /* refused before sending, or controller status 2 or 3 */
#define AZEL_PORT_NOT_OPEN 2    /* the serial port failed to open */
#define AZEL_SEND_FAILED 3      /* the link took fewer bytes than the request's length */
#define AZEL_RECV_FAILED 4      /* the reply header or the rest did not arrive in full */
#define AZEL_HOST_UNREACHABLE 5 /* the host did not answer the reachability probe */
#define AZEL_BUSY 6             /* another call is using the link; nothing was done */
#define AZEL_BAD_REPLY 7        /* command echo, rotor echo, checksum or length wrong */
#define AZEL_DEVICE_IN_USE 8    /* controller status 1: held by another user */
#define AZEL_ERROR (-1)         /* no link, null pointer, link failure, status above 3 */

/* Command codes of the wire protocol. A reply carries the code with bit 15 set. */
#define AZEL_REQ_LOGON 0x0001
#define AZEL_REQ_LOGOUT 0x0002
#define AZEL_REQ_GET_ROTOR_CONFIG 0x0003
#define AZEL_REQ_SET_ROTOR_CONFIG 0x0004
#define AZEL_REQ_GET_EL_MAP 0x0005
#define AZEL_REQ_GET_CONFIG 0x0009
#define AZEL_REQ_SET_CONFIG 0x000A
#define AZEL_REQ_GET_ROTOR_ANGLE 0x000B
#define AZEL_REQ_SET_ROTOR_ANGLE 0x000C
#define AZEL_REQ_GET_ALL_ROTOR_ANGLES 0x000D
#define AZEL_REQ_SET_ALL_ROTOR_ANGLES 0x000E
#define AZEL_REQ_STOP_ROTOR 0x000F
#define AZEL_REQ_STOP_ALL_ROTORS 0x0010

/* Largest message in either direction. */
#define AZEL_MAX_MESSAGE 528

/* Application identifier: two 32-bit words, sent as their 8 bytes in memory
 * order (word1 then word2, each little-endian). */
typedef struct azel_app_id {
    uint32_t word1;
    uint32_t word2;
} azel_app_id;

/* Record of azel_logon, azel_logout and azel_stop_all_rotors. A reply is
 * awaited only when both frame words are nonzero (this holds for every
 * record below). */
typedef struct azel_logon_args {
    uint16_t frame_word1;
    uint16_t frame_word2;
    azel_app_id app_id;
} azel_logon_args;

/* Record of azel_stop_rotor. */
typedef struct azel_stop_args {
    uint16_t frame_word1;
    uint16_t frame_word2;
    azel_app_id app_id;
    uint8_t rotor;
} azel_stop_args;

/* Record of azel_get_rotor_angle (angle is the output) and
 * azel_set_rotor_angle (angle and calibration are inputs). */
typedef struct azel_angle_args {
    uint16_t frame_word1;
    uint16_t frame_word2;
    uint16_t rotor;
    float angle;
    uint8_t calibration;
} azel_angle_args;

/* Record of azel_get_all_rotor_angles and azel_set_all_rotor_angles;
 * angles[0] belongs to rotor 0, angles[1] to rotor 1. */
typedef struct azel_angles_args {
    uint16_t frame_word1;
    uint16_t frame_word2;
    uint16_t rotor;
    float angles[2];
    uint8_t calibration;
} azel_angles_args;

/* Controller configuration block, 13 bytes, same layout in memory and on
 * the wire. Each byte is the index of an item:
 *   template            0 "1:NC, 2:NC", 1 "1:AZ, 2:NC", 2 "1:NC, 2:EL",
 *                       3 "1:AZ, 2:EL", 4 "1:AZ, 2:AZ"
 *   use_short_way, use_elevation_map, const_elevation_map, mouse_control,
 *   pair_rotors         0 "OFF", 1 "ON"
 *   start_rotor, stop_rotor  0 "IMMEDIATELY", 1 "SOFTLY"
 *   show_azimuth        0 "NORMAL", 1 "MATH"
 *   control1, control2  0 "NONE", 1 "COM 0", 2 "COM 1", 3 "ETH", 4 "USB"
 *   protocol1, protocol2 0 "NONE", 1 "VORNA P1", 2 "VORNA P2",
 *                       3 "VORNA TRION", 4 "YAESU"
 * "template" is a keyword in C++, where the first field is spelt template_. */
typedef struct azel_config {
#ifdef __cplusplus
    uint8_t template_;
#else
    uint8_t template;
#endif
    uint8_t use_short_way;
    uint8_t use_elevation_map;
    uint8_t const_elevation_map;
    uint8_t mouse_control;
    uint8_t start_rotor;
    uint8_t stop_rotor;
    uint8_t show_azimuth;
    uint8_t control1;
    uint8_t protocol1;
    uint8_t control2;
    uint8_t protocol2;
    uint8_t pair_rotors;
} azel_config;

/* Record of azel_get_config and azel_set_config. */
typedef struct azel_config_args {
    uint16_t frame_word1;
    uint16_t frame_word2;
    azel_config *config;
} azel_config_args;

/* Configuration block of one rotor, 36 bytes, same layout in memory and on
 * the wire. Floats are IEEE 754 single precision, degrees (gear: degrees per
 * pulse). state 0 "OFF" 1 "ON"; type 0 "DIGITAL" 1 "ANALOG"; kind
 * 0 "AZIMUTH" 1 "ELEVATION"; input 0 "MECHANIC" 1 "ELECTRONIC"; times in
 * seconds, powers in percent. reserved is not interpreted. */
typedef struct azel_rotor_config {
    float min_angle;
    float max_angle;
    float gear;
    float stop_at;
    uint8_t state;
    uint8_t type;
    uint8_t kind;
    uint8_t input;
    uint8_t start_time1;
    uint8_t start_time2;
    uint8_t start_time3;
    uint8_t start_power1;
    uint8_t start_power2;
    uint8_t start_power3;
    uint8_t stop_time1;
    uint8_t stop_time2;
    uint8_t stop_time3;
    uint8_t stop_power1;
    uint8_t stop_power2;
    uint8_t stop_power3;
    uint8_t max_power;
    uint8_t pulses_timeout;
    uint8_t reserved[2];
} azel_rotor_config;

/* Record of azel_get_rotor_config and azel_set_rotor_config. */
typedef struct azel_rotor_config_args {
    uint16_t frame_word1;
    uint16_t frame_word2;
    uint16_t rotor;
    azel_rotor_config *config;
} azel_rotor_config_args;

/* Record of azel_get_el_map: map bytes first..last of the caller's buffer
 * (at least last + 1 bytes) are filled. */
typedef struct azel_el_map_args {
    uint16_t frame_word1;
    uint16_t frame_word2;
    uint8_t *map;
    uint16_t first;
    uint16_t last;
} azel_el_map_args;

/* ---- Link management ------------------------------------------------- */

/* Closes any link, then opens the serial port by name ("COMn" is the n-th
 * serial port; any other name is a device path) at the given baud rate,
 * 8N1, no flow control, for exclusive use.
 * AZEL_OK; AZEL_PORT_NOT_OPEN (the port stays as an unopened link: commands
 * give AZEL_SEND_FAILED until the next open or azel_free); AZEL_BUSY while a
 * command runs; AZEL_ERROR. */
AZEL_API int32_t azel_com_init(const char *port_name, int32_t baud_rate);

/* Closes any link; refuses a TCP port of 0 or less (AZEL_BAD_PARAM); sends
 * one ICMP echo request to the host and waits up to 5000 ms for the answer
 * (AZEL_HOST_UNREACHABLE without one); then connects to host:port, waiting
 * up to 5000 ms. AZEL_OK also when the connection was not established: the
 * first command then gives AZEL_SEND_FAILED. AZEL_BUSY while a command
 * runs; AZEL_ERROR. */
AZEL_API int32_t azel_eth_init(const char *host, int32_t tcp_port);

/* Closes the link if there is one. AZEL_OK, also when there was none;
 * AZEL_BUSY while a command runs. */
AZEL_API int32_t azel_free(void);

/* Makes an identifier from the local clock to the millisecond. Needs no
 * link. AZEL_OK; AZEL_BAD_PARAM for a null pointer. */
AZEL_API int32_t azel_new_app_id(azel_app_id *id);

/* ---- Commands -------------------------------------------------------- */
/* Every command returns AZEL_OK, AZEL_BUSY, AZEL_SEND_FAILED,
 * AZEL_RECV_FAILED, AZEL_BAD_REPLY, AZEL_DEVICE_IN_USE (status 1),
 * AZEL_BAD_PARAM (status 2 or 3, or a refused record) or AZEL_ERROR (no
 * link, a null pointer, a link failure, status above 3). Reply data are
 * copied to the caller only on AZEL_OK. */

/* Sends logon (20 bytes) with the record's identifier. With a zero frame
 * word no reply is read and AZEL_OK means the request went out. */
AZEL_API int32_t azel_logon(const azel_logon_args *args);

/* Sends logout (20 bytes) with the record's identifier; frame words as
 * azel_logon. */
AZEL_API int32_t azel_logout(const azel_logon_args *args);

/* Sends stop-rotor (20 bytes) for args->rotor; the reply must echo the
 * rotor number. Frame words as azel_logon. */
AZEL_API int32_t azel_stop_rotor(const azel_stop_args *args);

/* Sends stop-all-rotors (20 bytes); frame words as azel_logon. */
AZEL_API int32_t azel_stop_all_rotors(const azel_logon_args *args);

/* Sends get-rotor-angle (12 bytes) for args->rotor; the reply must echo the
 * rotor number. On AZEL_OK stores the angle in args->angle. A zero frame
 * word gives AZEL_BAD_PARAM before sending. */
AZEL_API int32_t azel_get_rotor_angle(azel_angle_args *args);

/* Sends set-rotor-angle (24 bytes) with *app_id, args->angle, args->rotor
 * and args->calibration. A zero frame word gives AZEL_BAD_PARAM. */
AZEL_API int32_t azel_set_rotor_angle(const azel_app_id *app_id, const azel_angle_args *args);

/* Sends get-all-rotor-angles (12 bytes). On AZEL_OK stores both angles in
 * args->angles. A zero frame word gives AZEL_BAD_PARAM. */
AZEL_API int32_t azel_get_all_rotor_angles(azel_angles_args *args);

/* Sends set-all-rotor-angles (28 bytes) with *app_id, both angles,
 * args->rotor and args->calibration. A zero frame word gives
 * AZEL_BAD_PARAM. */
AZEL_API int32_t azel_set_all_rotor_angles(const azel_app_id *app_id, const azel_angles_args *args);

/* Sends get-config (12 bytes). On AZEL_OK stores the 13-byte block at
 * args->config. A zero frame word gives AZEL_BAD_PARAM. */
AZEL_API int32_t azel_get_config(const azel_config_args *args);

/* Sends set-config (32 bytes, checksum at byte 30) with *app_id and the
 * block at args->config. A zero frame word gives AZEL_BAD_PARAM. */
AZEL_API int32_t azel_set_config(const azel_app_id *app_id, const azel_config_args *args);

/* Sends get-rotor-config (12 bytes) for args->rotor. On AZEL_OK stores the
 * 36-byte block at args->config. A zero frame word gives AZEL_BAD_PARAM. */
AZEL_API int32_t azel_get_rotor_config(const azel_rotor_config_args *args);

/* Sends set-rotor-config (56 bytes) with *app_id, the block at args->config
 * and args->rotor. A zero frame word gives AZEL_BAD_PARAM. */
AZEL_API int32_t azel_set_rotor_config(const azel_app_id *app_id, const azel_rotor_config_args *args);

/* Sends get-el-map (16 bytes). On AZEL_OK copies reply bytes 12.. into
 * args->map[first..last]; nothing when last < first. AZEL_BAD_REPLY when
 * the reply holds fewer map bytes than asked. A zero frame word gives
 * AZEL_BAD_PARAM. */
AZEL_API int32_t azel_get_el_map(const azel_el_map_args *args);

/* Accepts its arguments, reads neither, sends nothing: AZEL_OK. */
AZEL_API int32_t azel_set_el_map(const void *app_id, const void *args);

#ifdef __cplusplus
} /* extern "C" */
#endif

/* Layout checks: these records cross the library boundary. */
#ifdef __cplusplus
#define AZEL_STATIC_ASSERT(cond, msg) static_assert(cond, msg)
#else
#define AZEL_STATIC_ASSERT(cond, msg) _Static_assert(cond, msg)
#endif

AZEL_STATIC_ASSERT(sizeof(azel_app_id) == 8, "azel_app_id is 8 bytes");
AZEL_STATIC_ASSERT(sizeof(azel_logon_args) == 12 && offsetof(azel_logon_args, app_id) == 4,
                   "azel_logon_args layout");
AZEL_STATIC_ASSERT(sizeof(azel_stop_args) == 16 && offsetof(azel_stop_args, rotor) == 12,
                   "azel_stop_args layout");
AZEL_STATIC_ASSERT(sizeof(azel_angle_args) == 16 && offsetof(azel_angle_args, rotor) == 4 &&
                       offsetof(azel_angle_args, angle) == 8 &&
                       offsetof(azel_angle_args, calibration) == 12,
                   "azel_angle_args layout");
AZEL_STATIC_ASSERT(sizeof(azel_angles_args) == 20 && offsetof(azel_angles_args, rotor) == 4 &&
                       offsetof(azel_angles_args, angles) == 8 &&
                       offsetof(azel_angles_args, calibration) == 16,
                   "azel_angles_args layout");
AZEL_STATIC_ASSERT(sizeof(azel_config) == 13 && offsetof(azel_config, pair_rotors) == 12,
                   "azel_config layout");
AZEL_STATIC_ASSERT(sizeof(azel_rotor_config) == 36 && offsetof(azel_rotor_config, state) == 16 &&
                       offsetof(azel_rotor_config, max_power) == 32 &&
                       offsetof(azel_rotor_config, pulses_timeout) == 33 &&
                       offsetof(azel_rotor_config, reserved) == 34,
                   "azel_rotor_config layout");

/* Records holding a pointer: natural alignment puts it at 8 on 64-bit hosts;
 * on 32-bit hosts it is aligned to 4, so it follows the frame words at 4 but
 * follows the rotor number (offset 6) at 8. */
#if UINTPTR_MAX > 0xFFFFFFFFu
AZEL_STATIC_ASSERT(offsetof(azel_config_args, config) == 8 && sizeof(azel_config_args) == 16,
                   "azel_config_args layout");
AZEL_STATIC_ASSERT(offsetof(azel_rotor_config_args, rotor) == 4 &&
                       offsetof(azel_rotor_config_args, config) == 8 &&
                       sizeof(azel_rotor_config_args) == 16,
                   "azel_rotor_config_args layout");
AZEL_STATIC_ASSERT(offsetof(azel_el_map_args, map) == 8 && offsetof(azel_el_map_args, first) == 16 &&
                       offsetof(azel_el_map_args, last) == 18 && sizeof(azel_el_map_args) == 24,
                   "azel_el_map_args layout");
#else
AZEL_STATIC_ASSERT(offsetof(azel_config_args, config) == 4 && sizeof(azel_config_args) == 8,
                   "azel_config_args layout");
AZEL_STATIC_ASSERT(offsetof(azel_rotor_config_args, rotor) == 4 &&
                       offsetof(azel_rotor_config_args, config) == 8 &&
                       sizeof(azel_rotor_config_args) == 12,
                   "azel_rotor_config_args layout");
AZEL_STATIC_ASSERT(offsetof(azel_el_map_args, map) == 4 && offsetof(azel_el_map_args, first) == 8 &&
                       offsetof(azel_el_map_args, last) == 10 && sizeof(azel_el_map_args) == 12,
                   "azel_el_map_args layout");
#endif

#undef AZEL_STATIC_ASSERT

#endif /* ROTORLINK_H */
