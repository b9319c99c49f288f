/*
 * Checks the options that concern the game's window: tables of argument lists go through
 * parse_command_line and are compared with the expected fields or with part of the error, and the
 * usage text is searched for the options and keys it must mention.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/command_line.h"

namespace nailfall {
namespace {

CommandLine parse(const std::vector<std::string_view>& arguments) {
  return parse_command_line(arguments);
}

TEST(WindowCommandLine, ReadsTheWindowsOptions) {
  struct Case {
    std::vector<std::string_view> arguments;
    bool fullscreen;
    int scale;
    bool mute;
  };
  // A scale of 0 stands for none given. It cannot be confused with a choice, because the next test
  // has --scale 0 refused; 1 and 16 are the ends of the accepted range.
  const Case cases[] = {
      {{}, false, 0, false},
      {{"--fullscreen"}, true, 0, false},
      {{"--scale", "3"}, false, 3, false},
      {{"--scale=1"}, false, 1, false},
      {{"--scale", "16"}, false, 16, false},
      {{"--mute", "--scale", "2", "--fullscreen"}, true, 2, true},
      {{"--speak"}, false, 0, false},
  };
  for (const Case& c : cases) {
    const CommandLine line = parse(c.arguments);
    const std::string shown = c.arguments.empty() ? "(none)" : std::string(c.arguments[0]);
    EXPECT_EQ(line.error, "") << shown;
    EXPECT_FALSE(line.headless) << shown;
    EXPECT_EQ(line.fullscreen, c.fullscreen) << shown;
    EXPECT_EQ(line.scale, c.scale) << shown;
    EXPECT_EQ(line.mute, c.mute) << shown;
    // Worked out from the row instead of a column of its own: true just where --speak is the sole
    // argument. The size is tested first, so the empty row is never indexed.
    EXPECT_EQ(line.speak, c.arguments.size() == 1 && c.arguments[0] == "--speak") << shown;
  }
}

TEST(WindowCommandLine, RefusesBadScalesAndWindowOptionsWithHeadless) {
  struct Case {
    std::vector<std::string_view> arguments;
    std::string reason;
  };
  // 0 and 17 lie just outside the range, while 2x, 1.5 and 007 fail by their form. The window
  // options are refused with --headless on either side of them, so the conflict does not depend on
  // the order.
  const Case cases[] = {
      {{"--scale"}, "--scale needs a whole number from 1 to 16"},
      {{"--scale", "0"}, "\"0\" is not a whole number from 1 to 16"},
      {{"--scale", "17"}, "\"17\" is not"},
      {{"--scale", "-2"}, "\"-2\" is not"},
      {{"--scale=2x"}, "\"2x\" is not"},
      {{"--scale", "1.5"}, "\"1.5\" is not"},
      {{"--scale", "007"}, "\"007\" is not"},
      {{"--scale="}, "\"\" is not"},
      {{"--headless", "--fullscreen"}, "only to the window"},
      {{"--mute", "--headless"}, "only to the window"},
      {{"--headless", "--scale", "2"}, "only to the window"},
      {{"--speak", "--headless"}, "only to the window"},
      {{"--fullscreen", "--bogus"}, "unknown option --bogus"},
  };
  for (const Case& c : cases) {
    const CommandLine line = parse(c.arguments);
    EXPECT_NE(line.error.find(c.reason), std::string::npos)
        << c.arguments.back() << ": " << line.error;
  }
}

TEST(WindowCommandLine, TheUsageNamesTheWindowsOptionsAndKeys) {
  const std::string usage = usage_text();
  // Each piece is searched for separately, so the usage may be rearranged freely as long as these
  // words stay unbroken.
  for (const char* word : {"--fullscreen", "--scale N", "--mute", "--speak", "--headless",
                           "Alt+Enter", "Alt+M", "PrintScreen", "nailfall-YYYYMMDD-HHMMSS.png",
                           "--desktop", "--data-dir DIR", "XDG_PICTURES_DIR"}) {
    EXPECT_NE(usage.find(word), std::string::npos) << word;
  }
}

}  // namespace
}  // namespace nailfall
