# Installs the build into a scratch root and checks that everything the
# programs look for lands where they look: every program of the build in
# bin, every run-time loaded library in lib, the interface, panelrelay's
# scene beside the root, the fonts and the data directory.
# cmake -DBUILD=<build dir> -DSCRATCH=<scratch dir> -P install_tree_test.cmake
set(root ${SCRATCH}/opt/vesk)
file(REMOVE_RECURSE ${SCRATCH})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD} --prefix ${root}
  RESULT_VARIABLE status OUTPUT_QUIET)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install failed (${status})")
endif()

set(expected qml/Main.qml ../panel/relay.qml fonts/DejaVuSans.ttf data)
file(GLOB programs RELATIVE ${BUILD} ${BUILD}/bin/*)
file(GLOB libraries RELATIVE ${BUILD} ${BUILD}/lib/*.so)
list(APPEND expected ${programs} ${libraries})

set(missing)
foreach(entry ${expected})
  if(NOT EXISTS ${root}/${entry})
    list(APPEND missing ${entry})
  endif()
endforeach()
if(missing)
  message(FATAL_ERROR "Missing from the installation tree: ${missing}")
endif()
message(STATUS "The installation tree holds: ${expected}")
