# Installing Lodrix: the three libraries with their public headers under include/lodrix,
# the lodrix command, a CMake package (find_package(Lodrix) -> Lodrix::kxmsg) and a
# pkg-config file (lodrix.pc); the automation runtime (Lodrix::kx_automation), the
# automation server liblodrix.so and lodrix-regsvr, with liblodrix.so registered in the
# prefix's own registry file.
include(CMakePackageConfigHelpers)

set(LODRIX_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/Lodrix)
set(LODRIX_INSTALL_INCLUDEDIR ${CMAKE_INSTALL_INCLUDEDIR}/lodrix)

# Consumers compile our headers, which are C++20.
target_compile_features(kx_platform INTERFACE cxx_std_20)

install(TARGETS kx_platform kx_codepage kxmsg kx_automation
        EXPORT LodrixTargets
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
        INCLUDES DESTINATION ${LODRIX_INSTALL_INCLUDEDIR})

# Public headers keep their folder, so "#include "kxmsg/kxmsg.h"" works against the
# installed tree as it does in the source tree. Headers that only the library's own
# sources include stay behind.
foreach(folder platform platform/cfb platform/automation codepage kxmsg)
  file(GLOB headers CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${folder}/*.h)
  list(FILTER headers EXCLUDE REGEX "_(format|internal|impl)\\.h$")
  install(FILES ${headers} DESTINATION ${LODRIX_INSTALL_INCLUDEDIR}/${folder})
endforeach()

install(FILES ${PROJECT_SOURCE_DIR}/server/Lodrix_TLB.h
        DESTINATION ${LODRIX_INSTALL_INCLUDEDIR}/server)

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
configure_file(${CMAKE_CURRENT_LIST_DIR}/lodrix.pc.in ${PROJECT_BINARY_DIR}/lodrix.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/lodrix.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
