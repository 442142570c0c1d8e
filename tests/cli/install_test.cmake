# Installs the built project into a scratch prefix, then builds the consumer program in
# tests/cli/consumer against it twice: with find_package(Lodrix) and with pkg-config.
#
#   cmake -DBUILD_DIR=... -DSOURCE_DIR=... -DWORK_DIR=... -DCXX=... -DGENERATOR=...
#         [-DCXX_FLAGS=...] [-DLINKER_FLAGS=...] -P install_test.cmake
foreach(var BUILD_DIR SOURCE_DIR WORK_DIR CXX GENERATOR)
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
foreach(path ${prefix}/bin/lodrix ${prefix}/include/lodrix/kxmsg/kxmsg.h
             ${prefix}/include/lodrix/platform/cfb/cfb.h
             ${prefix}/include/lodrix/codepage/KXMsgCP.h "${config}" "${pc_file}")
  if(NOT EXISTS "${path}")
    message(FATAL_ERROR "install_test: not installed: ${path}")
  endif()
endforeach()
if(EXISTS ${prefix}/include/lodrix/platform/cfb/cfb_format.h)
  message(FATAL_ERROR "install_test: a private header was installed")
endif()
run(${prefix}/bin/lodrix --version)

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

set(sample ${SOURCE_DIR}/samples/quarterly-review.eml)
# The subject has an en dash between its two halves; the count is 2.
set(expected "^Quarterly review .+ agenda and venue\\|2$")

# 1. find_package(Lodrix)
run(${CMAKE_COMMAND} -S ${SOURCE_DIR}/tests/cli/consumer -B ${WORK_DIR}/cmake-build
    -G ${GENERATOR} -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_CXX_COMPILER=${CXX}
    "-DCMAKE_CXX_FLAGS=${CXX_FLAGS}" "-DCMAKE_EXE_LINKER_FLAGS=${LINKER_FLAGS}")
run(${CMAKE_COMMAND} --build ${WORK_DIR}/cmake-build)
run(${WORK_DIR}/cmake-build/consumer ${sample})
string(STRIP "${RUN_OUTPUT}" output)
if(NOT output MATCHES "${expected}")
  message(FATAL_ERROR "install_test: find_package consumer printed '${output}'")
endif()

# 2. pkg-config
get_filename_component(pc_dir "${pc_file}" DIRECTORY)
run(${CMAKE_COMMAND} -E env PKG_CONFIG_PATH=${pc_dir} pkg-config --cflags --libs lodrix)
string(STRIP "${RUN_OUTPUT}" pc_flags)
separate_arguments(pc_flags UNIX_COMMAND "${pc_flags}")
separate_arguments(extra_compile UNIX_COMMAND "${CXX_FLAGS}")
separate_arguments(extra_link UNIX_COMMAND "${LINKER_FLAGS}")
run(${CXX} -std=c++20 ${extra_compile} ${SOURCE_DIR}/tests/cli/consumer/main.cpp ${pc_flags}
    ${extra_link} -o ${WORK_DIR}/consumer-pc)
run(${WORK_DIR}/consumer-pc ${sample})
string(STRIP "${RUN_OUTPUT}" output)
if(NOT output MATCHES "${expected}")
  message(FATAL_ERROR "install_test: pkg-config consumer printed '${output}'")
endif()

file(REMOVE_RECURSE ${WORK_DIR})
message(STATUS "install_test: passed")
