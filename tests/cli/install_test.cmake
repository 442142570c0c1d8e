# Installs the built project into a scratch prefix and checks what it holds: exactly the
# headers the library targets list, each of them compiling on its own with nothing but
# <prefix>/include on the include path, one version everywhere. Then builds the consumer
# program in tests/cli/consumer against it twice, with find_package(Lodrix) and with
# pkg-config, and the program the examples of docs/API.md make up, and runs them on one
# file of each format. A shared build (BUILD_SHARED_LIBS) is also checked for its sonames
# and for the relative RPATH of the installed lodrix.
#
#   cmake -DBUILD_DIR=... -DSOURCE_DIR=... -DWORK_DIR=... -DCXX=... -DGENERATOR=...
#         -DVERSION=... -DHEADER_LIST=... [-DCXX_FLAGS=...] [-DLINKER_FLAGS=...]
#         -P install_test.cmake
cmake_minimum_required(VERSION 3.25)

foreach(var BUILD_DIR SOURCE_DIR WORK_DIR CXX GENERATOR VERSION HEADER_LIST)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "install_test: ${var} is not set")
  endif()
endforeach()

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE result OUTPUT_VARIABLE out
                  ERROR_VARIABLE out)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "install_test: failed (${result}): ${ARGN}\n${out}")
  endif()
  set(RUN_OUTPUT "${out}" PARENT_SCOPE)
endfunction()

set(prefix ${WORK_DIR}/prefix)
file(REMOVE_RECURSE ${WORK_DIR})
run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})

# What a user of the package relies on.
file(GLOB_RECURSE config ${prefix}/*/LodrixConfig.cmake)
file(GLOB_RECURSE pc_file ${prefix}/*/lodrix.pc)
foreach(path ${prefix}/bin/lodrix "${config}" "${pc_file}")
  if(NOT EXISTS "${path}")
    message(FATAL_ERROR "install_test: not installed: ${path}")
  endif()
endforeach()

# The headers: exactly those of the targets' header sets, nothing beside include/lodrix.
file(STRINGS ${HEADER_LIST} expected_headers)
file(GLOB_RECURSE installed_headers LIST_DIRECTORIES false RELATIVE ${prefix}/include
     ${prefix}/include/*)
list(SORT expected_headers)
list(SORT installed_headers)
if(NOT installed_headers STREQUAL expected_headers)
  set(extra ${installed_headers})
  list(REMOVE_ITEM extra ${expected_headers})
  set(missing ${expected_headers})
  list(REMOVE_ITEM missing ${installed_headers})
  message(FATAL_ERROR "install_test: the installed headers are not the listed ones\n"
                      "  not listed: ${extra}\n  not installed: ${missing}")
endif()
foreach(header kxmsg/kxmsg.h kxmsg/version.h platform/utf8.h server/Lodrix_TLB.h)
  if(NOT "lodrix/${header}" IN_LIST expected_headers)
    message(FATAL_ERROR "install_test: lodrix/${header} is not among the installed headers")
  endif()
endforeach()
foreach(internal kxmsg/eml_reader_internal.h kxmsg/msg_reader_internal.h platform/buffer.h
                 platform/cfb/cfb_format.h)
  if("lodrix/${internal}" IN_LIST expected_headers)
    message(FATAL_ERROR "install_test: a header of our own is installed: ${internal}")
  endif()
endforeach()

# Each installed header compiles by itself, warning-free, from the installed tree alone.
separate_arguments(extra_compile UNIX_COMMAND "${CXX_FLAGS}")
separate_arguments(extra_link UNIX_COMMAND "${LINKER_FLAGS}")
file(MAKE_DIRECTORY ${WORK_DIR}/headers)
foreach(header IN LISTS installed_headers)
  string(MAKE_C_IDENTIFIER "${header}" stem)
  file(WRITE ${WORK_DIR}/headers/${stem}.cpp "#include <${header}>\n#include <${header}>\n")
  run(${CXX} -std=c++20 ${extra_compile} -Wall -Wextra -Wpedantic -Werror -fsyntax-only
      -I${prefix}/include ${WORK_DIR}/headers/${stem}.cpp)
endforeach()

# One version: the package, lodrix.pc, lodrix --version and the version header.
run(${prefix}/bin/lodrix --version)
string(STRIP "${RUN_OUTPUT}" output)
if(NOT output STREQUAL "lodrix ${VERSION}")
  message(FATAL_ERROR "install_test: lodrix --version printed '${output}', not 'lodrix ${VERSION}'")
endif()
get_filename_component(pc_dir "${pc_file}" DIRECTORY)
run(${CMAKE_COMMAND} -E env PKG_CONFIG_PATH=${pc_dir} pkg-config --modversion lodrix)
string(STRIP "${RUN_OUTPUT}" output)
if(NOT output STREQUAL VERSION)
  message(FATAL_ERROR "install_test: lodrix.pc states version '${output}', not '${VERSION}'")
endif()
file(STRINGS ${prefix}/include/lodrix/kxmsg/version.h version_line
     REGEX "^#define LODRIX_VERSION_STRING ")
if(NOT version_line STREQUAL "#define LODRIX_VERSION_STRING \"${VERSION}\"")
  message(FATAL_ERROR "install_test: the version header says '${version_line}'")
endif()

# A shared build: versioned libraries with sonames, and an installed lodrix that finds them
# relative to itself.
file(GLOB shared_kxmsg ${prefix}/*/libkxmsg.so)
set(shared OFF)
if(shared_kxmsg)
  set(shared ON)
  string(REGEX MATCH "^[0-9]+" major "${VERSION}")
  run(readelf -d ${shared_kxmsg})
  if(NOT RUN_OUTPUT MATCHES "\\(SONAME\\)[^\n]*\\[libkxmsg\\.so\\.${major}\\]")
    message(FATAL_ERROR "install_test: libkxmsg.so has no soname libkxmsg.so.${major}:\n${RUN_OUTPUT}")
  endif()
  if(NOT EXISTS ${shared_kxmsg}.${VERSION})
    message(FATAL_ERROR "install_test: ${shared_kxmsg}.${VERSION} is not installed")
  endif()
  run(readelf -d ${prefix}/bin/lodrix)
  if(NOT RUN_OUTPUT MATCHES "\\((RUNPATH|RPATH)\\)[^\n]*\\[\\$ORIGIN/\\.\\./lib")
    message(FATAL_ERROR "install_test: the installed lodrix has no $ORIGIN RPATH:\n${RUN_OUTPUT}")
  endif()
  # Moved elsewhere, the prefix still works.
  file(RENAME ${prefix} ${WORK_DIR}/moved)
  run(${CMAKE_COMMAND} -E env --unset=LD_LIBRARY_PATH ${WORK_DIR}/moved/bin/lodrix show
      ${SOURCE_DIR}/samples/winmail.dat)
  file(RENAME ${WORK_DIR}/moved ${prefix})
endif()

# The automation server: installed, and registered in the prefix's registry under its
# installed path, so late-bound clients find it with no step of their own.
file(GLOB_RECURSE server_library ${prefix}/*/liblodrix.so)
set(registry ${prefix}/etc/lodrix/registry)
foreach(path "${server_library}" ${prefix}/bin/lodrix-regsvr ${registry}
             ${prefix}/include/lodrix/server/Lodrix_TLB.h
             ${prefix}/include/lodrix/platform/automation/client.h)
  if(NOT EXISTS "${path}")
    message(FATAL_ERROR "install_test: not installed: ${path}")
  endif()
endforeach()
function(expect_registered expected)
  file(STRINGS ${registry} entries REGEX "^(class|typelib) ")
  set(found "")
  foreach(entry IN LISTS entries)
    if(entry MATCHES "^class [^ ]+ Lodrix\\.VandrellMsgReader Apartment (.*)$")
      set(found "${CMAKE_MATCH_1}")
    endif()
  endforeach()
  if(NOT found STREQUAL expected)
    message(FATAL_ERROR "install_test: the registry names '${found}' for the reader, not "
                        "'${expected}':\n${entries}")
  endif()
endfunction()
expect_registered("${server_library}")
# The installed lodrix-regsvr finds the same file as the prefix's system registry.
run(${prefix}/bin/lodrix-regsvr --system -u ${server_library})
expect_registered("")
run(${prefix}/bin/lodrix-regsvr --system ${server_library})
expect_registered("${server_library}")

# One file of each format, each read through the format-detecting loader; the subject has
# an en dash between its two halves.
set(samples ${SOURCE_DIR}/samples/quarterly-review.msg ${SOURCE_DIR}/samples/winmail.dat
            ${SOURCE_DIR}/samples/quarterly-review.eml)
set(subject "Quarterly review – agenda and venue")
set(expected "msg|${subject}|alice@example.com|2|0\ntnef|${subject}|alice@example.com|1|0\n"
             "eml|${subject}|alice@example.com|2|0")
string(CONCAT expected ${expected})
function(expect_output what)
  string(STRIP "${RUN_OUTPUT}" output)
  if(NOT output STREQUAL expected)
    message(FATAL_ERROR "install_test: the ${what} consumer printed\n${output}\nnot\n${expected}")
  endif()
endfunction()

# The examples of docs/API.md, as one program.
# (Found by position, not by list operations: the code is full of semicolons.)
file(READ ${SOURCE_DIR}/docs/API.md page)
set(examples "// Made by the install test from the C++ blocks of docs/API.md.\n")
set(fence "```cpp\n")
string(LENGTH "${fence}" fence_length)
while(TRUE)
  string(FIND "${page}" "${fence}" start)
  if(start EQUAL -1)
    break()
  endif()
  math(EXPR start "${start} + ${fence_length}")
  string(SUBSTRING "${page}" ${start} -1 page)
  string(FIND "${page}" "```" end)
  string(SUBSTRING "${page}" 0 ${end} code)
  string(APPEND examples "${code}\n")
  string(SUBSTRING "${page}" ${end} -1 page)
  string(SUBSTRING "${page}" 3 -1 page)
endwhile()
file(WRITE ${WORK_DIR}/api_examples.cpp "${examples}")

# 1. find_package(Lodrix), with the package version that the build states.
run(${CMAKE_COMMAND} -S ${SOURCE_DIR}/tests/cli/consumer -B ${WORK_DIR}/cmake-build
    -G ${GENERATOR} -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_CXX_COMPILER=${CXX}
    -DLODRIX_EXPECTED_VERSION=${VERSION} -DAPI_EXAMPLES=${WORK_DIR}/api_examples.cpp
    -DCMAKE_EXPORT_COMPILE_COMMANDS=ON -DCMAKE_NO_SYSTEM_FROM_IMPORTED=ON
    "-DCMAKE_CXX_FLAGS=${CXX_FLAGS}" "-DCMAKE_EXE_LINKER_FLAGS=${LINKER_FLAGS}")
run(${CMAKE_COMMAND} --build ${WORK_DIR}/cmake-build)
# The package puts <prefix>/include on the include path and nothing else.
file(READ ${WORK_DIR}/cmake-build/compile_commands.json commands)
string(REGEX MATCHALL "(-I|-isystem )[^ \"]+" include_flags "${commands}")
list(REMOVE_DUPLICATES include_flags)
if(NOT include_flags STREQUAL "-I${prefix}/include")
  message(FATAL_ERROR "install_test: find_package gives the include path '${include_flags}', "
                      "not '-I${prefix}/include'")
endif()
run(${WORK_DIR}/cmake-build/consumer ${samples})
expect_output(find_package)

# 2. pkg-config, with the same flags a user would write.
run(${CMAKE_COMMAND} -E env PKG_CONFIG_PATH=${pc_dir} pkg-config --cflags lodrix)
string(STRIP "${RUN_OUTPUT}" pc_cflags)
# (The .pc file finds its prefix relative to itself, so the path has a detour.)
if(pc_cflags MATCHES "^-I([^ ]+)$")
  file(REAL_PATH "${CMAKE_MATCH_1}" pc_include)
endif()
if(NOT pc_include STREQUAL "${prefix}/include")
  message(FATAL_ERROR "install_test: lodrix.pc gives Cflags '${pc_cflags}', not -I${prefix}/include")
endif()
run(${CMAKE_COMMAND} -E env PKG_CONFIG_PATH=${pc_dir} pkg-config --cflags --libs lodrix)
string(STRIP "${RUN_OUTPUT}" pc_flags)
separate_arguments(pc_flags UNIX_COMMAND "${pc_flags}")
if(shared)
  list(APPEND pc_flags -Wl,-rpath,${prefix}/lib)
endif()
run(${CXX} -std=c++20 ${extra_compile} -Wall -Wextra -Wpedantic -Werror
    ${SOURCE_DIR}/tests/cli/consumer/main.cpp ${pc_flags} ${extra_link} -o ${WORK_DIR}/consumer-pc)
run(${WORK_DIR}/consumer-pc ${samples})
expect_output(pkg-config)

# 3. The examples of the API page: what they print and what they write.
set(out ${WORK_DIR}/examples-out)
run(${CMAKE_COMMAND} -E env TZ=UTC ${WORK_DIR}/cmake-build/api_examples ${out} ${samples})
set(printed "${RUN_OUTPUT}")
foreach(pattern "^Lodrix:   ${VERSION} \\(compiled against ${VERSION}\\)\n"
                "File:     [^\n]*quarterly-review.msg \\(msg, TKXMSGFile\\)"
                "File:     [^\n]*winmail.dat \\(tnef, TKXTNEFFile\\)"
                "File:     [^\n]*quarterly-review.eml \\(eml, TKXEMLFile\\)"
                "Subject:  ${subject}\n"
                "From:     \"Alice Example\" <alice@example.com>\n"
                "Address:  alice@example.com\n"
                "Warnings: none, the message is complete\n"
                "Saved:    quarterly-agenda.txt \\(quarterly-agenda.txt\\)\n"
                "Written:  converted.msg, reads back\n"
                "Written:  converted.eml, reads back\n")
  if(NOT printed MATCHES "${pattern}")
    message(FATAL_ERROR "install_test: the API examples printed no '${pattern}':\n${printed}")
  endif()
endforeach()
string(REGEX MATCHALL "Written:  [^\n]*reads back" reread "${printed}")
list(LENGTH reread reread_count)
if(NOT reread_count EQUAL 6)
  message(FATAL_ERROR "install_test: not every converted file reads back:\n${printed}")
endif()
foreach(name quarterly-review.msg winmail.dat quarterly-review.eml)
  foreach(file tree.txt quarterly-agenda.txt converted.msg converted.eml converted.txt
               converted.html converted.xml)
    if(NOT EXISTS ${out}/${name}/${file})
      message(FATAL_ERROR "install_test: the API examples wrote no ${name}/${file}")
    endif()
  endforeach()
  file(STRINGS ${out}/${name}/tree.txt subject_rows REGEX "SUBJECT")
  if(NOT subject_rows)
    message(FATAL_ERROR "install_test: the walk of ${name} shows no SUBJECT property")
  endif()
endforeach()
file(READ ${out}/quarterly-review.msg/quarterly-agenda.txt agenda_msg)
file(READ ${out}/winmail.dat/quarterly-agenda.txt agenda_tnef)
if(NOT agenda_msg STREQUAL agenda_tnef OR agenda_msg STREQUAL "")
  message(FATAL_ERROR "install_test: the saved attachments of the .msg and the TNEF sample differ")
endif()

file(REMOVE_RECURSE ${WORK_DIR})
message(STATUS "install_test: passed")
