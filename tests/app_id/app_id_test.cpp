// The identifier's text as the tools show and keep it.
#include "app_id.h"

#include <gtest/gtest.h>

namespace {

TEST(AppIdText, TwoEightDigitUpperCaseWords) {
    EXPECT_EQ(app_id_text({0x69040095u, 0x008F6903u}), "69040095,008F6903");
    EXPECT_EQ(app_id_text({0, 0}), "00000000,00000000");
    EXPECT_EQ(app_id_text({0xFFFFFFFFu, 0xABCu}), "FFFFFFFF,00000ABC");
}

}  // namespace
