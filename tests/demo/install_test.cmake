# Installs the built project into a scratch prefix and runs the installed lodview there:
# it must find its runtime library, the server through the prefix's registry (no
# LODRIX_REGISTRY, no user registry) and the bundled sample in its data folder.
#
#   cmake -DBUILD_DIR=... -DWORK_DIR=... -P install_test.cmake
foreach(var BUILD_DIR WORK_DIR)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "lodview install test: ${var} is not set")
  endif()
endforeach()

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE result OUTPUT_VARIABLE out
                  ERROR_VARIABLE out)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "lodview install test: failed (${result}): ${ARGN}\n${out}")
  endif()
endfunction()

set(prefix ${WORK_DIR}/prefix)
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR}/config)
run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})

set(sample ${prefix}/share/lodrix/quarterly-review.msg)
foreach(path ${prefix}/bin/lodview ${sample})
  if(NOT EXISTS ${path})
    message(FATAL_ERROR "lodview install test: not installed: ${path}")
  endif()
endforeach()

set(picture ${WORK_DIR}/window.png)
run(${CMAKE_COMMAND} -E env --unset=LODRIX_REGISTRY XDG_CONFIG_HOME=${WORK_DIR}/config
    QT_QPA_PLATFORM=offscreen ${prefix}/bin/lodview --screenshot ${picture} ${sample})
if(NOT EXISTS ${picture})
  message(FATAL_ERROR "lodview install test: no picture written")
endif()
