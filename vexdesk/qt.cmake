# The Qt side of vexdesk: the web-view host, the embedded page and the program itself.
find_package(Qt6 REQUIRED COMPONENTS Core Gui Widgets Quick WebEngineCore WebEngineWidgets WebChannel)
pkg_check_modules(BROTLIDEC REQUIRED IMPORTED_TARGET libbrotlidec)
pkg_check_modules(DESK_XCB REQUIRED IMPORTED_TARGET xcb)
find_program(NODE_EXECUTABLE node REQUIRED)

# The page's files: the page built from page/ at build time, unless another front-end folder
# is named.
include(${CMAKE_CURRENT_SOURCE_DIR}/page/page.cmake)
set(TALLIVEX_PAGE_DIR "${page_build_dir}" CACHE PATH "Front-end folder embedded into vexdesk")
if(TALLIVEX_PAGE_DIR STREQUAL page_build_dir)
  set(page_files ${page_build_dir}/index.html)
else()
  file(GLOB_RECURSE page_files CONFIGURE_DEPENDS ${TALLIVEX_PAGE_DIR}/*)
endif()
set(page_assets_cpp ${CMAKE_CURRENT_BINARY_DIR}/generated/page_assets_table.cpp)
add_custom_command(
  OUTPUT ${page_assets_cpp}
  COMMAND ${NODE_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/host/embed_assets.mjs
          ${TALLIVEX_PAGE_DIR} ${page_assets_cpp}
  DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/host/embed_assets.mjs ${page_files}
  COMMENT "Embedding the page from ${TALLIVEX_PAGE_DIR}"
  VERBATIM)

# The host: everything in host/ but the Qt-free command seam, a library of its own.
file(GLOB host_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/host/*.cpp)
list(REMOVE_ITEM host_sources ${CMAKE_CURRENT_SOURCE_DIR}/host/command.cpp)
add_library(vexdesk_host STATIC ${host_sources})
set_target_properties(vexdesk_host PROPERTIES AUTOMOC ON)
target_include_directories(vexdesk_host PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/host)
target_link_libraries(vexdesk_host PUBLIC host_command common work_folder Qt6::Widgets Qt6::Quick Qt6::WebEngineCore
  Qt6::WebEngineWidgets Qt6::WebChannel PkgConfig::BROTLIDEC PkgConfig::DESK_XCB Threads::Threads)

file(GLOB ui_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/src/ui/*.cpp)
# The compiled-in configuration, a library of its own so that its tests can link it.
file(GLOB config_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/config/*.cpp)
add_library(vexdesk_config STATIC ${config_sources})
target_include_directories(vexdesk_config PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/config)
target_link_libraries(vexdesk_config PUBLIC vexdesk_host)
target_compile_definitions(vexdesk_config PUBLIC TALLIVEX_VERSION="${PROJECT_VERSION}")

add_executable(vexdesk ${ui_sources} ${page_assets_cpp})
set_target_properties(vexdesk PROPERTIES AUTOMOC ON)
target_include_directories(vexdesk PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src/ui)
target_link_libraries(vexdesk PRIVATE vexdesk_config vexdesk_host vexdesk_core)
install(TARGETS vexdesk RUNTIME DESTINATION .)
