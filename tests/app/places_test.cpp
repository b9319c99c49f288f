/*
 * Checks how the folders for the roll and the screenshots are chosen from a desktop flag, a data
 * folder argument and environment variables, and how the data folder is then made. The parser of
 * the desktop's folder configuration is tested alone on strings. The other tests share a fixture
 * that holds a temporary directory and a table of variables, which a test changes before it asks
 * for the places. Choosing comes first and opening second, since the folder is opened from the
 * chosen places.
 */
#include "app/places.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace nailfall {
namespace {

namespace fs = std::filesystem;

TEST(UserDir, ReadsTheFolderAsTheDesktopWritesIt) {
  const fs::path home = "/home/player";
  struct Case {
    std::string config;
    // Empty when the configuration names no usable folder.
    std::optional<fs::path> folder;
  };
  // The later line counts even when it yields nothing: "$HOME/a" followed by "$HOME" gives no
  // folder, not home/a. The slash ending "$HOME/Bilder/" has to be dropped, because a path with a
  // trailing slash compares unequal to one without.
  const std::vector<Case> cases = {
      {"XDG_PICTURES_DIR=\"$HOME/Pictures\"\n", home / "Pictures"},
      {"# comment\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\n  XDG_PICTURES_DIR = \"$HOME/Bilder/\"",
       home / "Bilder"},
      {"XDG_PICTURES_DIR=\"/srv/shots\"\n", fs::path("/srv/shots")},
      {"XDG_PICTURES_DIR=\"$HOME/My \\\"Shots\\\"\"\n", home / "My \"Shots\""},
      {"XDG_PICTURES_DIR=\"$HOME/a\"\nXDG_PICTURES_DIR=\"$HOME/b\"\n", home / "b"},  // last wins
      {"XDG_PICTURES_DIR=\"$HOME\"\n", std::nullopt},   // the home folder: none
      {"XDG_PICTURES_DIR=\"$HOME/\"\n", std::nullopt},  // the same
      {"XDG_PICTURES_DIR=\"$HOME/a\"\nXDG_PICTURES_DIR=\"$HOME\"\n", std::nullopt},
      {"XDG_PICTURES_DIR=\"Pictures\"\n", std::nullopt},         // neither $HOME nor absolute
      {"XDG_PICTURES_DIR=\"$HOMEPAGE/x\"\n", std::nullopt},      // another variable
      {"XDG_PICTURES_DIR=\"$HOME/Pictures\n", std::nullopt},     // no closing quote
      {"XDG_PICTURES_DIR=$HOME/Pictures\n", std::nullopt},       // no quotes
      {"XDG_PICTURES_DIRS=\"$HOME/Pictures\"\n", std::nullopt},  // another name
      {"# XDG_PICTURES_DIR=\"$HOME/Pictures\"\n", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(user_dir(c.config, "XDG_PICTURES_DIR", home), c.folder) << c.config;
  }
}

// A home folder, its configuration and the environment that names them.
class PlacesTest : public ::testing::Test {
 protected:
  // The lookup reads variables_ when it is called, so it sees later changes to the map. The
  // pointer it returns belongs to the map's string and is good only until that entry is changed or
  // removed. An absent name gives null, as getenv does.
  Environment environment() const {
    return [this](const char* name) -> const char* {
      const auto found = variables_.find(name);
      return found == variables_.end() ? nullptr : found->second.c_str();
    };
  }
  // The text goes between the quotes unescaped, so a quote or backslash in it must already be
  // escaped. Making .config also makes home_, which the fixture itself only names.
  void set_pictures(const std::string& line) {
    fs::create_directories(home_ / ".config");
    testing::write_file(home_ / ".config/user-dirs.dirs", "XDG_PICTURES_DIR=\"" + line + "\"\n");
  }

  // These three members are initialised in the order declared, and each needs the one before: the
  // path comes from dir_, and HOME from home_.
  testing::TempDir dir_;
  fs::path home_ = dir_.path() / "home";
  std::map<std::string, std::string> variables_ = {{"HOME", home_.string()}};
};

TEST_F(PlacesTest, FromATerminalEverythingStaysInTheCurrentDirectory) {
  const Places places = choose_places(false, "", environment());
  EXPECT_EQ(places.error, "");
  EXPECT_TRUE(places.data.empty());
  EXPECT_TRUE(places.pictures.empty());
}

TEST_F(PlacesTest, TheDesktopsDataFolderHoldsTheRoll) {
  struct Case {
    std::map<std::string, std::string> variables;
    fs::path data;
  };
  const std::vector<Case> cases = {
      {{{"HOME", home_.string()}}, home_ / ".local/share/nailfall"},
      {{{"HOME", home_.string()}, {"XDG_DATA_HOME", "/srv/data"}}, "/srv/data/nailfall"},
      // A relative XDG_DATA_HOME is ignored.
      {{{"HOME", home_.string()}, {"XDG_DATA_HOME", "data"}}, home_ / ".local/share/nailfall"},
      {{{"XDG_DATA_HOME", "/srv/data"}}, "/srv/data/nailfall"},
  };
  for (const Case& c : cases) {
    // The whole map is replaced, so the last case really runs without HOME.
    variables_ = c.variables;
    const Places places = choose_places(true, "", environment());
    EXPECT_EQ(places.error, "");
    EXPECT_EQ(places.data, c.data);
    EXPECT_EQ(places.pictures, c.data);  // no pictures folder configured
  }
  // With no XDG_DATA_HOME and a HOME that is not absolute, nothing is left to build the data
  // folder from, and the choice reports an error.
  variables_ = {{"HOME", "relative"}};
  EXPECT_NE(
      choose_places(true, "", environment()).error.find("neither XDG_DATA_HOME nor HOME names"),
      std::string::npos);
}

TEST_F(PlacesTest, ADataDirIsTakenFromTheCurrentDirectory) {
  // Naming the home folder itself counts as no pictures folder, so screenshots fall back to the
  // data folder in both modes.
  set_pictures("$HOME");
  for (const bool desktop : {false, true}) {
    const Places places = choose_places(desktop, "rolls", environment());
    EXPECT_EQ(places.data, dir_.path() / "rolls");
    EXPECT_EQ(places.pictures, places.data);
  }
  // An absolute argument is kept as given.
  EXPECT_EQ(choose_places(false, "/srv/rolls", environment()).data, "/srv/rolls");
}

TEST_F(PlacesTest, ScreenshotsGoToThePicturesFolderWhenItExists) {
  const fs::path data = home_ / ".local/share/nailfall";
  set_pictures("$HOME/Pictures");
  EXPECT_EQ(choose_places(true, "", environment()).pictures, data);  // missing: beside the roll
  // Made only after the check above, which needs the configured folder to be missing.
  fs::create_directories(home_ / "Pictures");
  EXPECT_EQ(choose_places(true, "", environment()).pictures, home_ / "Pictures");
  EXPECT_EQ(choose_places(true, "rolls", environment()).pictures, home_ / "Pictures");
  // Only with --desktop.
  EXPECT_EQ(choose_places(false, "rolls", environment()).pictures, dir_.path() / "rolls");
  // XDG_CONFIG_HOME moves the configuration.
  fs::create_directories(dir_.path() / "config");
  fs::create_directories(dir_.path() / "shots");
  // The configuration under home_ still names the existing Pictures folder, so the result can be
  // shots only if this file is read instead.
  testing::write_file(dir_.path() / "config/user-dirs.dirs",
                      "XDG_PICTURES_DIR=\"" + (dir_.path() / "shots").string() + "\"\n");
  variables_["XDG_CONFIG_HOME"] = (dir_.path() / "config").string();
  EXPECT_EQ(choose_places(true, "", environment()).pictures, dir_.path() / "shots");
}

TEST_F(PlacesTest, TheDataFolderIsMadeWithItsParentsForTheOwnerOnly) {
  fs::create_directories(home_);
  // Mode 0744 differs from the 0700 expected of new folders, so a change to the existing home
  // folder would show below.
  fs::permissions(home_, fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
  const Places places = choose_places(true, "", environment());
  const OpenedFolder opened = open_data_folder(places);
  ASSERT_EQ(opened.error(), "");
  EXPECT_GE(opened.dir(), 0);
  EXPECT_EQ(fs::current_path(), dir_.path());  // the process stays where it was
  for (const fs::path& made : {home_ / ".local", home_ / ".local/share", places.data}) {
    EXPECT_EQ(fs::status(made).permissions(), fs::perms::owner_all) << made;
  }
  // A folder that was there is left as it was.
  EXPECT_EQ(fs::status(home_).permissions(),
            fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
  EXPECT_EQ(open_data_folder(places).error(), "");  // now it is there
}

TEST_F(PlacesTest, AFileInTheWayIsAProblemInWords) {
  testing::write_file(dir_.path() / "file", "");
  // The message names the parent that blocks the way, "file", and not the requested "file/rolls".
  EXPECT_EQ(make_private_folder(dir_.path() / "file/rolls"),
            "cannot make the folder " + (dir_.path() / "file").string() + ": it is not a folder");
  EXPECT_EQ(make_private_folder(dir_.path() / "file"),
            "cannot make the folder " + (dir_.path() / "file").string() + ": it is not a folder");
}

}  // namespace
}  // namespace nailfall
