/*
 * Chooses the folders from the options and the environment, and later makes and opens the one for
 * the roll. choose_places decides, passing the desktop's settings text through user_dir, and
 * reports failure in the error field of its result. open_data_folder then acts on that result
 * without looking at the error, so the caller has to check it first: an empty data path is taken
 * for the current directory.
 */
#include "app/places.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <system_error>
#include <utility>

namespace nailfall {
namespace {

namespace fs = std::filesystem;

// The value of an environment variable when it is an absolute path, else none: relative
// values of the desktop's variables are to be ignored.
std::optional<fs::path> absolute_variable(const Environment& environment, const char* name) {
  const char* value = environment(name);
  // An empty value fails here too, since its first character is the terminator.
  if (value == nullptr || value[0] != '/') return std::nullopt;
  return fs::path(value).lexically_normal();
}

// The path without a trailing separator, so that equal folders compare equal.
fs::path folder_form(fs::path path) {
  path = path.lexically_normal();
  // Normalising keeps a final slash, which shows as an empty filename: /home/ann/ becomes
  // /home/ann, while the root stays as it is.
  if (!path.has_filename() && path.has_parent_path() && path != path.root_path()) {
    path = path.parent_path();
  }
  return path;
}

std::string read_whole(const fs::path& path) {
  // A file that cannot be opened reads as an empty text, in which user_dir finds no folder.
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool is_folder(const fs::path& path) {
  // With the error code given, a missing or unreachable path answers false instead of throwing.
  std::error_code error;
  return fs::is_directory(path, error);
}

}  // namespace

std::optional<fs::path> user_dir(std::string_view config, std::string_view name,
                                 const fs::path& home) {
  std::optional<fs::path> found;
  const auto skip_blanks = [](std::string_view& text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  };
  // Lines of the form NAME="$HOME/rest" or NAME="/absolute", as the desktop writes them; a
  // later line overrides an earlier one, as when the shell reads the file.
  while (!config.empty()) {
    // A last line without a newline ends at the end of the text, and the clamp below keeps the
    // removal within it.
    const std::size_t end = std::min(config.find('\n'), config.size());
    std::string_view line = config.substr(0, end);
    config.remove_prefix(std::min(end + 1, config.size()));
    skip_blanks(line);
    if (!line.starts_with(name)) continue;
    line.remove_prefix(name.size());
    skip_blanks(line);
    // This also turns away longer names that merely begin with the one sought.
    if (!line.starts_with('=')) continue;
    line.remove_prefix(1);
    skip_blanks(line);
    if (!line.starts_with('"')) continue;
    line.remove_prefix(1);
    bool from_home = false;
    if (line.starts_with("$HOME")) {
      line.remove_prefix(5);
      // $HOME has to end here, so a value such as $HOMEPAGE/x is not read as lying in the home
      // folder.
      if (!line.starts_with('/') && !line.starts_with('"')) continue;
      from_home = true;
    } else if (!line.starts_with('/')) {
      continue;
    }
    std::string value;
    bool closed = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
      if (line[i] == '"') {
        closed = true;
        break;
      }
      // A backslash stands for the character after it, so an escaped quote joins the value instead
      // of closing it.
      if (line[i] == '\\' && i + 1 < line.size()) ++i;
      value.push_back(line[i]);
    }
    if (!closed) continue;
    // For $HOME/Pictures the value is /Pictures; its leading slash has to go, because joining an
    // absolute path would replace the home folder.
    fs::path folder = from_home ? home / fs::path(value).relative_path() : fs::path(value);
    folder = folder_form(folder);
    // This forgets the folder of an earlier line as well, so the last well-formed line decides.
    if (folder == folder_form(home)) {
      found.reset();
    } else {
      found = folder;
    }
  }
  return found;
}

Places choose_places(bool desktop, const std::string& data_dir, const Environment& environment) {
  Places places;
  if (!desktop && data_dir.empty()) return places;
  const std::optional<fs::path> home = absolute_variable(environment, "HOME");
  if (!data_dir.empty()) {
    std::error_code error;
    places.data = fs::absolute(fs::path(data_dir), error).lexically_normal();
    if (error) {
      places.error = "cannot tell the current directory: " + error.message();
      return places;
    }
  } else if (const std::optional<fs::path> data_home =
                 absolute_variable(environment, "XDG_DATA_HOME")) {
    places.data = *data_home / "nailfall";
  } else if (home) {
    places.data = *home / ".local/share/nailfall";
  } else {
    places.error =
        "no folder for the honor roll: neither XDG_DATA_HOME nor HOME names an absolute "
        "folder (--data-dir names one)";
    return places;
  }
  // Screenshots go beside the roll unless an existing pictures folder replaces this below.
  places.pictures = places.data;
  if (desktop && home) {
    const std::optional<fs::path> config_home = absolute_variable(environment, "XDG_CONFIG_HOME");
    const fs::path config = (config_home ? *config_home : *home / ".config") / "user-dirs.dirs";
    const std::optional<fs::path> pictures =
        user_dir(read_whole(config), "XDG_PICTURES_DIR", *home);
    if (pictures && is_folder(*pictures)) places.pictures = *pictures;
  }
  return places;
}

std::string make_private_folder(const fs::path& folder) {
  fs::path made;
  // The path grows by one part a round, so a parent exists before its child is made. A trailing
  // slash adds an empty last part, which finds its folder already there.
  for (const fs::path& part : folder) {
    made /= part;
    if (made == made.root_path()) continue;
    if (mkdir(made.c_str(), 0700) == 0) continue;
    // Saved at once, because the folder test below may change errno.
    const int problem = errno;
    if (problem == EEXIST && is_folder(made)) continue;
    return "cannot make the folder " + made.string() + ": " +
           (problem == EEXIST ? "it is not a folder" : std::strerror(problem));
  }
  return "";
}

OpenedFolder open_data_folder(const Places& places) {
  if (!places.data.empty()) {
    // The folder has to exist before it can be opened; a failure to make it is returned as a
    // refused folder.
    if (std::string problem = make_private_folder(places.data); !problem.empty()) {
      return OpenedFolder::refused(std::move(problem));
    }
  }
  // The current directory, where a game may be played without ever winning, is not checked.
  return OpenedFolder::open(places.data.string(), !places.data.empty());
}

}  // namespace nailfall
