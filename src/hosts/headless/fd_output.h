// A stream buffer that writes to a file descriptor and keeps the error that stopped it, so
// that a transcript which cannot be written is reported in words.
#pragma once

#include <array>
#include <streambuf>

namespace nailfall {

class FdOutput : public std::streambuf {
 public:
  explicit FdOutput(int fd) : fd_(fd) { setp(buffer_.data(), buffer_.data() + buffer_.size()); }
  ~FdOutput() override { sync(); }
  FdOutput(const FdOutput&) = delete;
  FdOutput& operator=(const FdOutput&) = delete;

  int error() const { return error_; }  // the errno of the write that failed, or 0

 protected:
  int overflow(int c) override;
  int sync() override;

 private:
  bool write_out();  // writes the buffer; false (with error_) when it cannot

  int fd_;
  int error_ = 0;
  std::array<char, 65536> buffer_{};
};

}  // namespace nailfall
