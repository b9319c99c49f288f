#include "hosts/web/page_files.h"

#include <emscripten.h>

namespace nailfall {
namespace {

EM_ASYNC_JS(int, js_roll_lock, (), { return await Module.rollStore.lock(); });
EM_ASYNC_JS(int, js_roll_commit, (), { return await Module.rollStore.commit(); });

}  // namespace

// The page's lock is the one that counts: the file system in memory has none of its own.
int PageFileOps::try_lock(int /*fd*/) {
  return js_roll_lock();
}

int PageFileOps::fsync(int fd) {
  if (SystemFileOps::fsync(fd) != 0) return -1;
  FileInfo info;
  if (stat(fd, info) != 0) return -1;
  return info.kind == FileKind::folder ? js_roll_commit() : 0;
}

}  // namespace nailfall
