/*
 * Reads the link /proc/self/exe and builds two paths from its folder, without looking whether
 * anything is there.
 */
#include "hosts/common/program_place.h"

#include <system_error>

namespace nailfall {

std::vector<std::filesystem::path> beside_program(const std::string& name,
                                                  const std::string& installed) {
  std::error_code error;
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error || !program.is_absolute()) return {};
  const std::filesystem::path here = program.parent_path();
  // From /opt/bin with installed "../lib", the second is /opt/lib/NAME.
  return {here / name, (here / installed / name).lexically_normal()};
}

}  // namespace nailfall
