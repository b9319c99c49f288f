// The honor roll's file operations in the page: the system's calls on the roll's folder in
// memory (page/roll_store.js), with the lock and the commit the page's. The roll's write lock
// waits for the lock every tab of the page shares, and reads the stored roll into the file
// under it; a flush of the folder commits a changed roll to the browser's storage.
#pragma once

#include "hosts/common/system_files.h"

namespace nailfall {

// The folder the page keeps its roll in.
inline constexpr const char* kPageRollFolder = "/roll";

class PageFileOps final : public SystemFileOps {
 public:
  int try_lock(int fd) override;
  int fsync(int fd) override;
};

}  // namespace nailfall
