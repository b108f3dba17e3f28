# vesk_test(<name> SOURCES ... [LIBS ...] [LABELS ...] [ENV ...] [QT] [SANDBOX] [TIMEOUT s] [LOCKS ...])
#
# Builds one GoogleTest executable and registers it with CTest. Every test
# gets a private installation root, mail store and stock library under the
# build tree, DNS that never leaves the machine, the offscreen Qt platform and
# the fake system tools first on PATH, so no test can reach this machine's
# real services or files. QT links the Qt-aware test main; SANDBOX runs the
# executable inside testing/sandbox (private /tmp, /run, /dev/shm, device
# folders masked, no network, nothing left running afterwards). A test that
# writes under /run or runs the real programs must be SANDBOX and also checks
# that it is inside (testing/sandbox_guard.h).
if(VESK_TESTS)
  enable_testing()
  find_package(GTest REQUIRED)
endif()

set(VESK_FAKEBIN ${CMAKE_SOURCE_DIR}/testing/fakebin)
set(VESK_SANDBOX ${CMAKE_SOURCE_DIR}/testing/sandbox)
include(VeskEmulation)

function(vesk_test_environment out name)
  set(scratch ${CMAKE_BINARY_DIR}/test-scratch/${name})
  set(env
    "VESK_TEST_SCRATCH=${scratch}"
    "VESK_ROOT=${scratch}/root"
    "VESK_MAIL_DIR=${scratch}/mail"
    "VESK_XOCHITL_DIR=${scratch}/xochitl"
    "VESK_RM_LIBRARY=${scratch}/xochitl"
    "VESK_LPGPR_DIR=${scratch}/lpgpr"
    "VESK_PHONE_IP=127.0.0.1"
    "MAIL_DNS=system"
    "NEWS_DNS=system"
    "QT_QPA_PLATFORM=offscreen"
    "QT_QUICK_BACKEND=software"
    "VESK_BUILD_BIN=${CMAKE_BINARY_DIR}/bin"
    "VESK_SOURCE_DIR=${CMAKE_SOURCE_DIR}"
    "VESK_FAKEBIN=${VESK_FAKEBIN}"
    "VESK_SANDBOX=${VESK_SANDBOX}"
    "PATH=${VESK_FAKEBIN}:$ENV{PATH}"
    "ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:suppressions=${CMAKE_SOURCE_DIR}/testing/asan.supp"
    "LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/testing/lsan.supp:print_suppressions=0"
    "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")
  set(${out} "${env}" PARENT_SCOPE)
endfunction()

function(vesk_test name)
  if(NOT VESK_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "QT;SANDBOX" "TIMEOUT" "SOURCES;LIBS;LABELS;ENV;LOCKS;DEPENDS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  # Tests may use the shared test helpers; the layer check tells them apart.
  set_property(TARGET ${name} PROPERTY VESK_TEST ON)
  if(T_QT)
    target_link_libraries(${name} PRIVATE vesk_gtest_qt_main)
  else()
    target_link_libraries(${name} PRIVATE GTest::gtest_main GTest::gmock)
  endif()
  target_link_libraries(${name} PRIVATE ${T_LIBS} vesk_testing)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  if(T_DEPENDS)
    add_dependencies(${name} ${T_DEPENDS})
  endif()
  set(cmd ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:${name}>)
  if(T_SANDBOX)
    set(cmd ${VESK_SANDBOX} --keep ${CMAKE_BINARY_DIR} --keep ${CMAKE_SOURCE_DIR} -- ${cmd})
  endif()
  add_test(NAME ${name} COMMAND ${cmd})
  vesk_test_environment(env ${name})
  list(APPEND env ${T_ENV})
  if(NOT T_LABELS)
    set(T_LABELS unit)
  endif()
  vesk_mark_native_only(T_LABELS "${T_DEPENDS}")
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  set_tests_properties(${name} PROPERTIES ENVIRONMENT "${env}" LABELS "${T_LABELS}" TIMEOUT ${T_TIMEOUT})
  if(T_LOCKS)
    set_tests_properties(${name} PROPERTIES RESOURCE_LOCK "${T_LOCKS}")
  endif()
endfunction()

# Tests that run a Qt Quick program (the shell, panelrelay) need full
# allocation stacks so the leak suppressions of Qt's software scene graph
# match its frames.
set(VESK_QTQUICK_PROGRAM_ENV
  "ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:fast_unwind_on_malloc=0:suppressions=${CMAKE_SOURCE_DIR}/testing/asan.supp")

# vesk_benchmark(<name> SOURCES ... LIBS ... [QT]): a Google Benchmark program in
# the build's bench folder; benchmarks are run by hand, never by CTest, and
# count as test code for the layer check. QT gives it a main that makes the
# offscreen QGuiApplication.
find_package(benchmark QUIET)
function(vesk_benchmark name)
  if(NOT benchmark_FOUND)
    return()
  endif()
  cmake_parse_arguments(B "QT" "" "SOURCES;LIBS" ${ARGN})
  if(B_QT)
    list(APPEND B_SOURCES ${CMAKE_SOURCE_DIR}/testing/qt_bench_main.cpp)
    list(APPEND B_LIBS Qt6::Gui)
  endif()
  add_executable(${name} ${B_SOURCES})
  target_link_libraries(${name} PRIVATE ${B_LIBS} benchmark::benchmark)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
  # Benchmarks build their inputs with the tests' helpers.
  set_property(TARGET ${name} PROPERTY VESK_TEST ON)
endfunction()

# The build's target graph for the layer check (tools/check_layers.py): every
# target of the project with its type, folder, sources and links, written
# once all folders are read.
function(vesk_collect_targets dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub ${subdirs})
    vesk_collect_targets(${sub} more)
    list(APPEND targets ${more})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

function(vesk_write_target_graph)
  vesk_collect_targets(${CMAKE_SOURCE_DIR} targets)
  set(text "")
  foreach(target ${targets})
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "UTILITY")
      continue()
    endif()
    get_target_property(dir ${target} SOURCE_DIR)
    get_target_property(test ${target} VESK_TEST)
    string(APPEND text "target\t${target}\t${type}\t${dir}\t${test}\n")
    foreach(property SOURCES LINK_LIBRARIES INTERFACE_LINK_LIBRARIES)
      get_target_property(values ${target} ${property})
      if(values)
        foreach(value ${values})
          string(APPEND text "${property}\t${target}\t${value}\n")
        endforeach()
      endif()
    endforeach()
  endforeach()
  file(WRITE ${CMAKE_BINARY_DIR}/vesk-target-graph.tsv "${text}")
endfunction()

if(VESK_TESTS)
  cmake_language(DEFER CALL vesk_write_target_graph)
endif()
