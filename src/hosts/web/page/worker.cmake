# Writes the page's service worker: cmake -DTEMPLATE=worker.js.in -DSITE=DIR -DFILES=a,b
# -P worker.cmake writes DIR/sw.js, which keeps the files named, in a cache named for their
# contents.
cmake_minimum_required(VERSION 3.25)
file(READ ${TEMPLATE} worker)
string(REPLACE "," ";" FILES "${FILES}")
set(names "")
set(contents "")
foreach(name IN LISTS FILES)
  list(APPEND names "'${name}'")
  file(SHA256 ${SITE}/${name} hash)
  string(APPEND contents "${name} ${hash}\n")
endforeach()
list(JOIN names ", " names)
string(SHA256 version "${contents}")
string(SUBSTRING ${version} 0 16 version)
string(REPLACE "@VERSION@" ${version} worker "${worker}")
string(REPLACE "@FILES@" "${names}" worker "${worker}")
file(WRITE ${SITE}/sw.js "${worker}")
