# Installing Lodrix: the three libraries with their public headers under include/lodrix,
# the lodrix command, a CMake package (find_package(Lodrix) -> Lodrix::kxmsg) and a
# pkg-config file (lodrix.pc).
include(CMakePackageConfigHelpers)

set(LODRIX_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/Lodrix)
set(LODRIX_INSTALL_INCLUDEDIR ${CMAKE_INSTALL_INCLUDEDIR}/lodrix)

# Consumers compile our headers, which are C++20.
target_compile_features(kx_platform INTERFACE cxx_std_20)

install(TARGETS kx_platform kx_codepage kxmsg
        EXPORT LodrixTargets
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
        INCLUDES DESTINATION ${LODRIX_INSTALL_INCLUDEDIR})

# Public headers keep their folder, so "#include "kxmsg/kxmsg.h"" works against the
# installed tree as it does in the source tree. Headers that only the library's own
# sources include stay behind.
foreach(folder platform platform/cfb codepage kxmsg)
  file(GLOB headers CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${folder}/*.h)
  list(FILTER headers EXCLUDE REGEX "_(format|internal|impl)\\.h$")
  install(FILES ${headers} DESTINATION ${LODRIX_INSTALL_INCLUDEDIR}/${folder})
endforeach()

if(TARGET lodrix)
  install(TARGETS lodrix RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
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
