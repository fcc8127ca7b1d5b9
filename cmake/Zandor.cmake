# zandor_library(NAME <target> SOURCES ... DEPS ...)
# One static library per folder.
function(zandor_library)
  cmake_parse_arguments(Z "" "NAME" "SOURCES;DEPS" ${ARGN})
  add_library(${Z_NAME} STATIC ${Z_SOURCES})
  target_include_directories(${Z_NAME} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${Z_NAME} PUBLIC ${Z_DEPS})
endfunction()

# Every SQL file below a folder named "schema" is part of the database schema.
# The installer applies them in the order of their file names (a global
# three-digit prefix), so each subsystem can keep its own tables beside its code.
function(zandor_collect_schema out)
  file(GLOB_RECURSE _files CONFIGURE_DEPENDS
       ${PROJECT_SOURCE_DIR}/*/schema/*.sql)
  list(FILTER _files EXCLUDE REGEX "/build[^/]*/")
  set(${out} ${_files} PARENT_SCOPE)
endfunction()

# zandor_folder_library(<target> DEPS ...)
# The library of one folder: every .cpp/.h below it (a new file needs no
# edit of the CMakeLists). A folder without sources yet gives an interface
# library, so later folders can already link to it.
function(zandor_folder_library name)
  cmake_parse_arguments(Z "" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE _src CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  list(FILTER _src INCLUDE REGEX "\\.cpp$")
  if(_src)
    file(GLOB_RECURSE _all CONFIGURE_DEPENDS
         ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
    zandor_library(NAME ${name} SOURCES ${_all} DEPS ${Z_DEPS})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${Z_DEPS})
  endif()
endfunction()

# zandor_add_resources(<target> <name> PREFIX <prefix> FILES ...)
# Embeds files through qt_add_resources, each under its own file name below
# the prefix (":/<prefix>/<name>"), wherever it lives in the checkout.
# Q_INIT_RESOURCE(<name>) makes sure a static library's resource is linked.
function(zandor_add_resources target name)
  cmake_parse_arguments(R "" "PREFIX" "FILES" ${ARGN})
  foreach(f ${R_FILES})
    get_filename_component(_n ${f} NAME)
    set_source_files_properties(${f} PROPERTIES QT_RESOURCE_ALIAS ${_n})
  endforeach()
  qt_add_resources(${target} ${name} PREFIX ${R_PREFIX} FILES ${R_FILES})
endfunction()
