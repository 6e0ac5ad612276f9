# Installs the build tree into a scratch prefix and checks that the programs land like any
# desktop program: the programs, the menu entry, the icon in every size, the manual page.
# cmake -DBUILD=<build tree> -DPREFIX=<scratch prefix> -P install_check.cmake
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD}" --prefix "${PREFIX}"
                RESULT_VARIABLE result OUTPUT_QUIET)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${result}")
endif()

set(expected bin/ovrindle bin/ovrindle-collect bin/ovrindle-demo-site
    share/applications/ovrindle.desktop share/icons/hicolor/scalable/apps/ovrindle.svg
    share/man/man1/ovrindle-collect.1.gz)
foreach(size 16 24 32 48 64 128 256)
  list(APPEND expected share/icons/hicolor/${size}x${size}/apps/ovrindle.png)
endforeach()
foreach(path IN LISTS expected)
  if(NOT EXISTS "${PREFIX}/${path}")
    message(FATAL_ERROR "not installed: ${path}")
  endif()
endforeach()

file(READ "${PREFIX}/share/applications/ovrindle.desktop" entry)
if(NOT entry MATCHES "\nExec=${PREFIX}/bin/ovrindle\n")
  message(FATAL_ERROR "the menu entry does not start the installed program:\n${entry}")
endif()
if(NOT entry MATCHES "\nIcon=ovrindle\n")
  message(FATAL_ERROR "the menu entry does not name the icon:\n${entry}")
endif()
