# Installing Lodrix: the three libraries with their public headers under include/lodrix,
# the lodrix command, a CMake package (find_package(Lodrix) -> Lodrix::kxmsg) and a
# pkg-config file (lodrix.pc); the automation runtime (Lodrix::kx_automation, with the
# type library's header in Lodrix::lodrix_tlb), the automation server liblodrix.so and
# lodrix-regsvr, with liblodrix.so registered in the prefix's own registry file.
#
# The installed headers are exactly the header sets the library targets list (their
# FILE_SET HEADERS); every other header of the repository stays behind. Programs put
# <prefix>/include on their include path and write <lodrix/kxmsg/kxmsg.h>; the installed
# headers name each other relatively, so nothing else needs to be on the path.
include(CMakePackageConfigHelpers)

set(LODRIX_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/Lodrix)
set(LODRIX_INSTALL_INCLUDEDIR ${CMAKE_INSTALL_INCLUDEDIR}/lodrix)
set(LODRIX_INSTALLED_LIBRARIES kx_platform kx_codepage kxmsg kx_automation lodrix_tlb)

# Consumers compile our headers, which are C++20.
target_compile_features(kx_platform INTERFACE cxx_std_20)

set(lodrix_destinations ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
                         LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
                         RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
                         FILE_SET HEADERS DESTINATION ${LODRIX_INSTALL_INCLUDEDIR}
                         INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(TARGETS kx_platform kx_codepage kx_automation lodrix_tlb
        EXPORT LodrixTargets ${lodrix_destinations})
# kxmsg also has the generated version header.
install(TARGETS kxmsg
        EXPORT LodrixTargets ${lodrix_destinations}
        FILE_SET version DESTINATION ${LODRIX_INSTALL_INCLUDEDIR})

# The list of headers the install puts below include/, one "lodrix/<folder>/<name>" a
# line, for the install test to hold the installed tree against.
set(lodrix_header_list "")
foreach(target IN LISTS LODRIX_INSTALLED_LIBRARIES)
  get_target_property(target_dir ${target} SOURCE_DIR)
  get_target_property(sets ${target} INTERFACE_HEADER_SETS)
  foreach(set IN LISTS sets)
    get_target_property(headers ${target} HEADER_SET_${set})
    get_target_property(bases ${target} HEADER_DIRS_${set})
    foreach(header IN LISTS headers)
      cmake_path(ABSOLUTE_PATH header BASE_DIRECTORY ${target_dir} NORMALIZE)
      foreach(base IN LISTS bases)
        cmake_path(IS_PREFIX base "${header}" NORMALIZE under_base)
        if(under_base)
          cmake_path(RELATIVE_PATH header BASE_DIRECTORY ${base} OUTPUT_VARIABLE relative)
          list(APPEND lodrix_header_list "lodrix/${relative}")
        endif()
      endforeach()
    endforeach()
  endforeach()
endforeach()
list(SORT lodrix_header_list)
list(JOIN lodrix_header_list "\n" lodrix_header_text)
file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/installed-headers.txt
     CONTENT "${lodrix_header_text}\n")

if(TARGET lodrix)
  install(TARGETS lodrix RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

# The automation server is a plugin that clients load by ProgID, not a library to link
# against: it stays out of the CMake package.
install(TARGETS liblodrix LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
if(TARGET lodrix-regsvr)
  install(TARGETS lodrix-regsvr RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

  # Registers the installed liblodrix.so in <prefix>/etc/lodrix/registry, under the path
  # it has once installed (with DESTDIR, the staged copy is loaded and the final path
  # written), so late-bound clients find it with no step of their own. The prefix is the
  # one of this install (cmake --install --prefix), not the configured one.
  if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
    set(lodrix_server_dir "${CMAKE_INSTALL_LIBDIR}")
  else()
    set(lodrix_server_dir "\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}")
  endif()
  install(CODE "
    set(lodrix_final \"${lodrix_server_dir}/$<TARGET_FILE_NAME:liblodrix>\")
    set(lodrix_registry \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/etc/lodrix/registry\")
    message(STATUS \"Registering: \${lodrix_final} in \${lodrix_registry}\")
    execute_process(COMMAND \"$<TARGET_FILE:lodrix-regsvr>\" --registry \"\${lodrix_registry}\"
                            --library-path \"\${lodrix_final}\" \"\$ENV{DESTDIR}\${lodrix_final}\"
                    RESULT_VARIABLE lodrix_result OUTPUT_VARIABLE lodrix_output
                    ERROR_VARIABLE lodrix_output)
    if(NOT lodrix_result EQUAL 0)
      message(FATAL_ERROR \"Registering liblodrix.so failed: \${lodrix_output}\")
    endif()
    # Nobody else writes the registry during an install; the lock file would only be
    # left behind in the package.
    file(REMOVE \"\${lodrix_registry}.lock\")
  ")
endif()

install(EXPORT LodrixTargets
        NAMESPACE Lodrix::
        FILE LodrixTargets.cmake
        DESTINATION ${LODRIX_INSTALL_CMAKEDIR})

configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/LodrixConfig.cmake.in
                              ${PROJECT_BINARY_DIR}/LodrixConfig.cmake
                              INSTALL_DESTINATION ${LODRIX_INSTALL_CMAKEDIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/LodrixConfigVersion.cmake
                                 VERSION ${PROJECT_VERSION}
                                 COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/LodrixConfig.cmake
              ${PROJECT_BINARY_DIR}/LodrixConfigVersion.cmake
        DESTINATION ${LODRIX_INSTALL_CMAKEDIR})

# The .pc file finds its prefix from where it lies, so an installed tree can be moved
# (and installed with --prefix) without rewriting it.
file(RELATIVE_PATH LODRIX_PC_TO_PREFIX /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
string(REGEX REPLACE "/$" "" LODRIX_PC_TO_PREFIX "${LODRIX_PC_TO_PREFIX}")
# A static library's users link its HTML parser themselves; a shared one brings it.
if(BUILD_SHARED_LIBS)
  set(LODRIX_PC_REQUIRES Requires.private)
else()
  set(LODRIX_PC_REQUIRES Requires)
endif()
configure_file(${CMAKE_CURRENT_LIST_DIR}/lodrix.pc.in ${PROJECT_BINARY_DIR}/lodrix.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/lodrix.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
