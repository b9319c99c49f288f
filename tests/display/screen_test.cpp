/*
 * Runs a screen over a test host and expects pixel (0, 0) to read 0 after set_screen.
 */
#include "display/screen.h"

#include <gtest/gtest.h>

#include "support/test_host.h"

namespace nailfall {
namespace {

TEST(Screen, Compiles) {
  testing::TestHost host;
  Screen screen(host);
  screen.set_screen();
  EXPECT_EQ(screen.read_pixel(0, 0), 0);
}

}  // namespace
}  // namespace nailfall
