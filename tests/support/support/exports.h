// Every function rotorlink exports, without its azel_ prefix, with its
// ordinal in the Windows DLL.
#ifndef TESTS_SUPPORT_EXPORTS_H
#define TESTS_SUPPORT_EXPORTS_H

#define ROTORLINK_EXPORTS(X)                                                                                  \
    X(com_init, 17) X(eth_init, 16) X(free, 15) X(new_app_id, 18) X(logon, 14) X(logout, 13)                  \
    X(stop_rotor, 12) X(stop_all_rotors, 11) X(get_rotor_angle, 8) X(set_rotor_angle, 3)                      \
    X(get_all_rotor_angles, 7) X(set_all_rotor_angles, 2) X(get_config, 10) X(set_config, 5)                  \
    X(get_rotor_config, 9) X(set_rotor_config, 4) X(get_el_map, 6) X(set_el_map, 1)

#endif
