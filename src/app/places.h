// Where the program keeps its files: the honor roll's folder, as the command line or the
// desktop's conventions choose it, and the folder of the window's screenshots.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "hosts/common/system_files.h"

namespace nailfall {

// The folders of the program's files, absolute; an empty path is the current directory.
struct Places {
  std::filesystem::path data;      // the honor roll and its scratch file
  std::filesystem::path pictures;  // the window's screenshots
  std::string error;               // empty when the folders could be found
};

// An environment variable's value, or null when it is not set.
using Environment = std::function<const char*(const char*)>;

// The folders for --desktop and --data-dir: the roll in `data_dir` when given, else with
// `desktop` in $XDG_DATA_HOME/nailfall (by default ~/.local/share/nailfall), else in the
// current directory; with `desktop` the screenshots in the pictures folder of user-dirs.dirs
// when it exists, else beside the roll. Makes nothing.
Places choose_places(bool desktop, const std::string& data_dir, const Environment& environment);
// The folder that the variable `name` (e.g. "XDG_PICTURES_DIR") is set to in the text of a
// user-dirs.dirs file, or none; the home folder itself means none.
std::optional<std::filesystem::path> user_dir(std::string_view config, std::string_view name,
                                              const std::filesystem::path& home);
// Makes the folder and its missing parents with mode 0700; empty, or what went wrong.
std::string make_private_folder(const std::filesystem::path& folder);
// Makes the roll's folder (--data-dir, the desktop's) when missing and opens it, checked for
// the honor roll; the current directory is opened unchecked. The folder's error tells what is
// wrong.
OpenedFolder open_data_folder(const Places& places);

}  // namespace nailfall
