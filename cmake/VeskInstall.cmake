# The installation tree, as the tablet has it. The install prefix is the
# installation root (VESK_ROOT, /opt/vesk on the tablet):
#   bin/    the programs; the shell starts its companions and tools from here
#   lib/    run-time loaded libraries (pdfium, our platform stand-ins)
#   qml/    the shell's interface, with fonts/ and models/ beside Main.qml
#   fonts/  application fonts the shell adds at start-up
#   data/   the data directory, filled by the programs
# and panelrelay's scene lies beside the root, in ../panel (/opt/panel).
if(CMAKE_INSTALL_PREFIX_INITIALIZED_TO_DEFAULT)
  set(CMAKE_INSTALL_PREFIX /opt/vesk CACHE PATH "Installation root" FORCE)
endif()

set(vesk_programs
  vesk-shell panelrelay vesk-docwatch
  vesk-mail vesk-update vesk-share vesk-ai vesk-print
  newsleaf)
foreach(program ${vesk_programs})
  if(TARGET ${program})
    install(TARGETS ${program} RUNTIME DESTINATION bin)
  endif()
endforeach()

# Every shared library of platform/ is a stand-in the programs open by path.
function(vesk_install_platform_libraries dir)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target ${targets})
    get_target_property(type ${target} TYPE)
    if(type MATCHES "^(SHARED|MODULE)_LIBRARY$")
      install(TARGETS ${target} LIBRARY DESTINATION lib)
    endif()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(subdir ${subdirs})
    vesk_install_platform_libraries(${subdir})
  endforeach()
endfunction()
if(EXISTS ${CMAKE_SOURCE_DIR}/platform/CMakeLists.txt AND platform IN_LIST top_folders)
  vesk_install_platform_libraries(${CMAKE_SOURCE_DIR}/platform)
endif()

install(DIRECTORY ${CMAKE_SOURCE_DIR}/qml/ DESTINATION qml)
install(DIRECTORY ${CMAKE_SOURCE_DIR}/bridge/scene/ DESTINATION ../panel)

# The shell makes "DejaVu Sans" its default font when it is installed, and
# text placed on drawings uses it, so the installation brings it along.
foreach(style "" -Bold -Oblique -BoldOblique)
  set(font /usr/share/fonts/truetype/dejavu/DejaVuSans${style}.ttf)
  if(EXISTS ${font})
    install(FILES ${font} DESTINATION fonts)
  endif()
endforeach()

install(DIRECTORY DESTINATION data)

if(VESK_TESTS)
  add_test(NAME install_tree_test
    COMMAND ${CMAKE_COMMAND} -DBUILD=${CMAKE_BINARY_DIR} -DSCRATCH=${CMAKE_BINARY_DIR}/test-scratch/install_tree_test
            -P ${CMAKE_CURRENT_LIST_DIR}/install_tree_test.cmake)
  set_tests_properties(install_tree_test PROPERTIES LABELS unit)
endif()
