# cmake -DBUILD=... -DPREFIX=... -DSIZES=... -DBINDIR=... -DLIBDIR=... -P check_install.cmake:
# installs the build into PREFIX and fails unless each installed file is where the desktop
# looks for it (the program and its module where the build puts them).
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD} --prefix ${PREFIX}
                RESULT_VARIABLE result OUTPUT_QUIET)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${result}")
endif()
include(GNUInstallDirs)
set(expected
    ${BINDIR}/nailfall
    ${LIBDIR}/nailfall/nailfall-window.so
    ${CMAKE_INSTALL_MANDIR}/man6/nailfall.6
    ${CMAKE_INSTALL_DATADIR}/applications/org.nailfall.nailfall.desktop
    ${CMAKE_INSTALL_DATADIR}/metainfo/org.nailfall.nailfall.metainfo.xml
    ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps/nailfall.svg)
foreach(size IN LISTS SIZES)
  list(APPEND expected ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps/nailfall.png)
endforeach()
foreach(file IN LISTS expected)
  if(NOT EXISTS ${PREFIX}/${file})
    message(FATAL_ERROR "not installed: ${file}")
  endif()
endforeach()
# The PNG icons are the size their folder says.
foreach(size IN LISTS SIZES)
  file(READ ${PREFIX}/${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps/nailfall.png
       header LIMIT 24 HEX)
  string(SUBSTRING ${header} 32 8 width_hex)
  math(EXPR width "0x${width_hex}")
  if(NOT width EQUAL size)
    message(FATAL_ERROR "the ${size}x${size} icon is ${width} wide")
  endif()
endforeach()
# The installed program finds its window host: without a display it says there is none,
# rather than that the window host could not be loaded.
execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=DISPLAY --unset=WAYLAND_DISPLAY
                        ${PREFIX}/${BINDIR}/nailfall
                RESULT_VARIABLE status ERROR_VARIABLE message)
if(NOT status EQUAL 1 OR NOT message MATCHES "no display")
  message(FATAL_ERROR "the installed program did not reach its window host: ${message}")
endif()
file(REMOVE_RECURSE ${PREFIX})
