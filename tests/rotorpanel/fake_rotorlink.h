/* Slots of the stand-in library's counters and results (fake_calls,
 * fake_result), in the console's binding order. */
#ifndef FAKE_ROTORLINK_H
#define FAKE_ROTORLINK_H

enum {
    F_NEW_APP_ID, F_COM_INIT, F_ETH_INIT, F_FREE, F_LOGON, F_LOGOUT, F_STOP_ALL, F_STOP,
    F_GET_CONFIG, F_GET_ROTOR_CONFIG, F_GET_ANGLE, F_GET_ANGLES, F_SET_CONFIG, F_SET_ROTOR_CONFIG,
    F_SET_ANGLE, F_SET_ANGLES, F_COUNT
};

#endif
