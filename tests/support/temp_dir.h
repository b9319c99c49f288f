// A fresh empty directory that the test process works in, removed afterwards.
#pragma once

#include <filesystem>
#include <string>

namespace nailfall::testing {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }  // the directory

 private:
  std::filesystem::path path_;
  std::filesystem::path previous_;
};

// The whole content of a file, or nothing when it cannot be read.
std::string read_file(const std::filesystem::path& path);
// Writes the bytes as the whole content of a file.
void write_file(const std::filesystem::path& path, const std::string& bytes);
// The number of file descriptors this process has open.
int open_descriptors();

}  // namespace nailfall::testing
