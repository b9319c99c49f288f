// The two ways the program ends from deep inside a call: a fatal stop and an end asked for
// by the host. Both unwind to the section loop, which reports them through the host.
#pragma once

#include <stdexcept>
#include <string>

namespace nailfall {

// The message of every broken precondition of the machine.
inline constexpr const char* kIllegalFunctionCall = "Illegal function call";

// A fatal stop: the program ends with exit status 1 after the host has shown the message.
class FatalStop : public std::runtime_error {
 public:
  FatalStop(std::string message, std::string place)
      : std::runtime_error(message), message_(std::move(message)), place_(std::move(place)) {}
  const std::string& message() const { return message_; }  // the text shown to the player
  const std::string& place() const { return place_; }      // the failing step
  void set_place(std::string place) { place_ = std::move(place); }

 private:
  std::string message_;
  std::string place_;
};

// The host ends the program (its key script is used up, its window was closed).
struct ProgramEnd {
  int status = 0;
};

// Stops the program with "Illegal function call" at `place`.
[[noreturn]] inline void illegal_function_call(std::string place) {
  throw FatalStop(kIllegalFunctionCall, std::move(place));
}

}  // namespace nailfall
