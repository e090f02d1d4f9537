# The page: built by Vite at build time into the build folder, type-checked on the way; its pure
# rules compiled for node's test runner. Included from qt.cmake.
set(page_source_dir ${CMAKE_CURRENT_LIST_DIR})
set(page_build_dir ${CMAKE_CURRENT_BINARY_DIR}/page-dist)
set(page_modules ${page_source_dir}/node_modules)

if(NOT EXISTS ${page_modules}/vite/bin/vite.js)
  message(FATAL_ERROR "The page's npm packages are missing: run scripts/setup (npm ci in vexdesk/page)")
endif()

file(GLOB_RECURSE page_sources CONFIGURE_DEPENDS ${page_source_dir}/src/* ${page_source_dir}/public/*)
list(APPEND page_sources ${page_source_dir}/index.html ${page_source_dir}/vite.config.ts
  ${page_source_dir}/tsconfig.json ${page_source_dir}/package-lock.json)

add_custom_command(
  OUTPUT ${page_build_dir}/index.html
  COMMAND ${NODE_EXECUTABLE} ${page_modules}/typescript/bin/tsc --noEmit -p ${page_source_dir}
  COMMAND ${CMAKE_COMMAND} -E env TALLIVEX_PAGE_OUT=${page_build_dir}
          ${NODE_EXECUTABLE} ${page_modules}/vite/bin/vite.js build --logLevel warn
  WORKING_DIRECTORY ${page_source_dir}
  DEPENDS ${page_sources}
  COMMENT "Building the page with Vite"
  VERBATIM)

# The page's rules as a plain module for node's test runner, where the tests are built.
if(TALLIVEX_TESTS)
  set(page_logic_module ${CMAKE_CURRENT_BINARY_DIR}/page-test/logic.mjs)
  add_custom_command(
    OUTPUT ${page_logic_module}
    COMMAND ${NODE_EXECUTABLE} ${page_source_dir}/compile-logic.mjs ${page_logic_module}
    DEPENDS ${page_source_dir}/src/logic.ts ${page_source_dir}/src/logColumns.ts
            ${page_source_dir}/compile-logic.mjs
    COMMENT "Compiling the page's rules for the unit tests"
    VERBATIM)
  add_custom_target(page_logic_module ALL DEPENDS ${page_logic_module})
  # Where the tests (tests/CMakeLists.txt) find the module.
  set_target_properties(page_logic_module PROPERTIES TALLIVEX_OUTPUT ${page_logic_module})
endif()
