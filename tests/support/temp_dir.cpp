/*
 * Moves the process into a fresh directory for the lifetime of a TempDir and then back, and adds
 * small file and descriptor helpers.
 */
#include "support/temp_dir.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace nailfall::testing {

TempDir::TempDir() : previous_(std::filesystem::current_path()) {
  // mkdtemp overwrites the six X's in place, so the string holds the real name afterwards.
  std::string pattern = (std::filesystem::temp_directory_path() / "nailfall-test-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
  std::filesystem::current_path(path_);
}

TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::current_path(previous_, ignored);
  // Owner rights come back first, since remove_all cannot empty a directory that a test made
  // read-only.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ignored);
  std::filesystem::remove_all(path_, ignored);
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_file(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

int open_descriptors() {
  int count = 0;
  // The scan's own descriptor is counted too, so compare two calls rather than expect an absolute
  // number.
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    ++count;
  }
  return count;
}

}  // namespace nailfall::testing
