# Under user-mode emulation only the test itself runs in the emulator: the
# kernel cannot start one of our aarch64 programs from inside it. A test that
# depends on something other than a library runs such a program, and gets
# the label native-only in a cross build.
function(vesk_mark_native_only labels_var depends)
  if(NOT CMAKE_CROSSCOMPILING)
    return()
  endif()
  foreach(dep ${depends})
    set(type EXECUTABLE)
    if(TARGET ${dep})
      get_target_property(type ${dep} TYPE)
    endif()
    if(type STREQUAL "EXECUTABLE")
      set(${labels_var} ${${labels_var}} native-only PARENT_SCOPE)
      return()
    endif()
  endforeach()
endfunction()
