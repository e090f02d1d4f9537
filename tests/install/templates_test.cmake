# The install step run as scripts/run runs it, twice, around a template the user replaced and one
# they deleted: the first is kept, the second comes back, and a new base folder gets them all.
# cmake -DBUILD_DIR=<build> -DSHIPPED_DIR=<vexscan/templates> -DWORK_DIR=<scratch> -P templates_test.cmake
set(prefix "${WORK_DIR}/dist")
set(templates "${prefix}/bin/templates")
file(REMOVE_RECURSE "${WORK_DIR}")

function(install_into_prefix)
  execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${prefix}"
                  RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT code EQUAL 0)
    message(FATAL_ERROR "the install failed: ${out}")
  endif()
endfunction()

function(expect_same actual expected)
  execute_process(COMMAND "${CMAKE_COMMAND}" -E compare_files "${actual}" "${expected}"
                  RESULT_VARIABLE differ)
  if(NOT differ EQUAL 0)
    message(SEND_ERROR "${actual} is not ${expected}")
  endif()
endfunction()

file(GLOB shipped RELATIVE "${SHIPPED_DIR}" "${SHIPPED_DIR}/*.png")
list(LENGTH shipped count)
if(count LESS 2)
  message(FATAL_ERROR "expected the shipped training and training-complete templates")
endif()
list(GET shipped 0 replaced)
list(GET shipped 1 deleted)

install_into_prefix()
foreach(name IN LISTS shipped)
  expect_same("${templates}/${name}" "${SHIPPED_DIR}/${name}")
endforeach()

# The user's own picture of their game under a shipped name, and a shipped one taken away.
set(own "${WORK_DIR}/own.png")
file(WRITE "${own}" "the user's own template")
file(COPY_FILE "${own}" "${templates}/${replaced}")
file(REMOVE "${templates}/${deleted}")
install_into_prefix()
expect_same("${templates}/${replaced}" "${own}")
expect_same("${templates}/${deleted}" "${SHIPPED_DIR}/${deleted}")
