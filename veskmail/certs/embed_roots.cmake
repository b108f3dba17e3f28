# Writes the built-in root set as a C++ source: every certificate of
# Debian's Mozilla bundle, in PEM form, behind a comment header.
#   cmake -DOUTPUT=<file.cpp> -DSOURCES=<dir-or-bundle> -P embed_roots.cmake
if(IS_DIRECTORY "${SOURCES}")
  file(GLOB certificates "${SOURCES}/*.crt")
  list(SORT certificates)
else()
  set(certificates "${SOURCES}")
endif()
if(NOT certificates)
  message(FATAL_ERROR "no root certificates found in ${SOURCES}")
endif()

set(pem "# The public Mozilla root certificate set, from Debian's ca-certificates.\n")
foreach(certificate IN LISTS certificates)
  get_filename_component(name "${certificate}" NAME_WE)
  file(READ "${certificate}" text)
  string(APPEND pem "\n# ${name}\n${text}")
endforeach()

# Raw string pieces stay well below compilers' literal limits.
set(body "")
string(LENGTH "${pem}" total)
set(offset 0)
while(offset LESS total)
  string(SUBSTRING "${pem}" ${offset} 16000 piece)
  string(APPEND body "R\"vesk_pem(${piece})vesk_pem\"\n")
  math(EXPR offset "${offset} + 16000")
endwhile()

file(WRITE "${OUTPUT}.new"
"// Generated at build time from Debian's Mozilla root set; do not edit.
#include \"veskmail/certs/builtin_roots.h\"

namespace vesk::certs {

std::string_view builtinRoots() {
    static const char text[] =
${body};
    return {text, sizeof text - 1};
}

}  // namespace vesk::certs
")
file(COPY_FILE "${OUTPUT}.new" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.new")
