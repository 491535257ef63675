// The shared test doubles under the short names this suite's tests use.
#ifndef TESTS_ROTORLINK_TEST_DOUBLES_H
#define TESTS_ROTORLINK_TEST_DOUBLES_H

#include "support/fake_controller.h"

using support::Bytes;
using support::FakeController;
using support::to_hex;

#endif
