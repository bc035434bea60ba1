# Shared build rules of the tree.

set(QY_WARNINGS -Wall -Wextra)

# Where the compiled message catalogues go: <build>/share/locale/<lang>/LC_MESSAGES/<domain>.mo,
# found at run time from <bin>/../share/locale.
set(QY_LOCALE_DIR ${CMAKE_BINARY_DIR}/share/locale)

# Every library exports only its own headers: a generated include root under the build folder
# (<build>/include/NAME) holds a link to each header in the library's SOURCES at its usual
# relative path (core/strings.h -> <src>/core/strings.h; a generated header in the build folder
# keeps its path below the build folder). The library gets its own root PUBLIC and the roots of
# the libraries it links come with them, so a source sees exactly the headers of its library and
# of the libraries it names: an include against the layers fails to compile.
function(qy_export_headers name)
  set(root ${CMAKE_BINARY_DIR}/include/${name})
  # made anew at every configure, so a header dropped from the list is no longer seen
  file(REMOVE_RECURSE ${root})
  file(MAKE_DIRECTORY ${root})
  foreach(src ${ARGN})
    if(NOT src MATCHES "\\.(h|hh|hpp)$")
      continue()
    endif()
    cmake_path(ABSOLUTE_PATH src BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR} NORMALIZE
               OUTPUT_VARIABLE header)
    cmake_path(IS_PREFIX CMAKE_BINARY_DIR ${header} NORMALIZE in_build)
    cmake_path(IS_PREFIX CMAKE_SOURCE_DIR ${header} NORMALIZE in_source)
    if(in_build)
      cmake_path(RELATIVE_PATH header BASE_DIRECTORY ${CMAKE_BINARY_DIR} OUTPUT_VARIABLE rel)
    elseif(in_source)
      cmake_path(RELATIVE_PATH header BASE_DIRECTORY ${CMAKE_SOURCE_DIR} OUTPUT_VARIABLE rel)
    else()
      message(FATAL_ERROR "${name}: the header ${src} lies outside the source and build folders")
    endif()
    cmake_path(GET rel PARENT_PATH rel_dir)
    file(MAKE_DIRECTORY ${root}/${rel_dir})
    # a generated header may not exist yet: the link is made all the same
    file(CREATE_LINK ${header} ${root}/${rel} SYMBOLIC)
  endforeach()
  target_include_directories(${name} PUBLIC ${root})
endfunction()

# qy_add_library(NAME SOURCES... [PUBLIC_LIBS libs...] [PRIVATE_LIBS libs...])
# PUBLIC_LIBS: the libraries whose headers the library's own headers include (users see them
# too); PRIVATE_LIBS: those only its sources use. Without SOURCES the library is an umbrella
# that passes on its PUBLIC_LIBS.
function(qy_add_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;PUBLIC_LIBS;PRIVATE_LIBS" ${ARGN})
  if(NOT ARG_SOURCES)
    add_library(${name} INTERFACE)
    target_link_libraries(${name} INTERFACE ${ARG_PUBLIC_LIBS})
    return()
  endif()
  add_library(${name} STATIC ${ARG_SOURCES})
  qy_export_headers(${name} ${ARG_SOURCES})
  target_compile_options(${name} PRIVATE ${QY_WARNINGS})
  target_link_libraries(${name} PUBLIC ${ARG_PUBLIC_LIBS} PRIVATE ${ARG_PRIVATE_LIBS})
  # what the library's own sources see beyond its users (the layer tests compile as one of them)
  set_target_properties(${name} PROPERTIES AUTOMOC ON QY_PRIVATE_LIBS "${ARG_PRIVATE_LIBS}")
endfunction()

# qy_add_test(NAME SOURCES... LIBS libs... [GUI] [LABEL label])
# One GoogleTest executable per library; GUI tests get a QApplication (offscreen). LABEL marks
# its tests for `ctest -L`.
function(qy_add_test name)
  cmake_parse_arguments(ARG "GUI" "LABEL" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_compile_options(${name} PRIVATE ${QY_WARNINGS})
  if(NOT QY_OPTIMIZE_TESTS)
    target_compile_options(${name} PRIVATE -O0)
  endif()
  if(ARG_GUI)
    target_link_libraries(${name} PRIVATE qy_test_main_gui)
  else()
    target_link_libraries(${name} PRIVATE qy_test_main)
  endif()
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock)
  set_target_properties(${name} PROPERTIES AUTOMOC ON)
  # one CTest test per test suite (cmake/QyTestSuites.cmake), listed after every link
  set(suites ${CMAKE_CURRENT_BINARY_DIR}/${name}_suites.cmake)
  add_custom_command(TARGET ${name} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -DEXE=$<TARGET_FILE:${name}> -DOUT=${suites}
            -DTEST_SOURCE_DIR=${CMAKE_SOURCE_DIR}/tests -DLABEL=${ARG_LABEL}
            -P ${CMAKE_SOURCE_DIR}/cmake/QyTestSuites.cmake
    BYPRODUCTS ${suites}
    VERBATIM)
  set_property(TARGET ${name} APPEND PROPERTY LINK_DEPENDS ${CMAKE_SOURCE_DIR}/cmake/QyTestSuites.cmake)
  set(include ${CMAKE_CURRENT_BINARY_DIR}/${name}_include.cmake)
  file(CONFIGURE OUTPUT ${include} CONTENT [=[
if(EXISTS "@suites@")
  include("@suites@")
else()
  add_test(@name@_NOT_BUILT @name@_NOT_BUILT)
endif()
]=] @ONLY)
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include})
endfunction()

# qy_add_catalogues(DOMAIN po-files...): compiles <lang>.po into the build's locale folder.
function(qy_add_catalogues domain)
  set(outputs)
  foreach(po ${ARGN})
    get_filename_component(lang ${po} NAME_WE)
    set(out ${QY_LOCALE_DIR}/${lang}/LC_MESSAGES/${domain}.mo)
    add_custom_command(OUTPUT ${out}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${QY_LOCALE_DIR}/${lang}/LC_MESSAGES
      COMMAND ${MSGFMT_EXECUTABLE} --check -o ${out} ${CMAKE_CURRENT_SOURCE_DIR}/${po}
      DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${po}
      COMMENT "msgfmt ${domain} ${lang}")
    list(APPEND outputs ${out})
  endforeach()
  add_custom_target(catalogue_${domain} ALL DEPENDS ${outputs})
endfunction()

# The sizes of the rendered icons (scripts/render-icons makes them from the scalable one).
set(QY_ICON_SIZES 16 22 24 32 48 64 128 256)

# qy_read_program_list(FILE): the programs of the tree from FILE (programs.list: lines of folder,
# name and help page; "#" begins a comment), into QY_PROGRAM_FOLDERS, QY_PROGRAMS and
# QY_PROGRAM_HELP_PAGES (in the caller's scope, in the list's order).
function(qy_read_program_list file)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${file})
  file(STRINGS ${file} lines REGEX "^[ \t]*[^# \t]")
  set(folders)
  set(names)
  set(pages)
  foreach(line ${lines})
    string(REGEX MATCHALL "[^ \t]+" fields "${line}")
    list(LENGTH fields count)
    if(NOT count EQUAL 3)
      message(FATAL_ERROR "${file}: \"${line}\" is not \"folder name help-page\"")
    endif()
    list(GET fields 0 folder)
    list(GET fields 1 name)
    list(GET fields 2 page)
    if(NOT EXISTS ${CMAKE_SOURCE_DIR}/${folder}/CMakeLists.txt)
      message(FATAL_ERROR "${file}: ${name}: the folder ${folder}/ has no CMakeLists.txt")
    endif()
    list(APPEND folders ${folder})
    list(APPEND names ${name})
    list(APPEND pages ${page})
  endforeach()
  set(QY_PROGRAM_FOLDERS ${folders} PARENT_SCOPE)
  set(QY_PROGRAMS ${names} PARENT_SCOPE)
  set(QY_PROGRAM_HELP_PAGES ${pages} PARENT_SCOPE)
endfunction()

# qy_add_program(NAME [NO_INSTALL] TITLE title DESCRIPTION text SOURCES... LIBS...)
# A program with its version data generated from the project version; cmake --install puts it in
# bin/ with what stands beside the caller's CMakeLists.txt (a command-line program has none of
# them): its desktop entry NAME.desktop, its icon NAME.svg with the rendered icons/NAME-SIZE.png,
# and the shared-mime-info package NAME-mime.xml of the file types it brings. The icons are also
# copied below the build folder's share/, so a program started from the build tree finds them
# where an installed one does (<bin>/../share).
function(qy_add_program name)
  cmake_parse_arguments(ARG "NO_INSTALL" "TITLE;DESCRIPTION" "SOURCES;LIBS" ${ARGN})
  set(QY_PROGRAM_TITLE "${ARG_TITLE}")
  set(QY_PROGRAM_DESCRIPTION "${ARG_DESCRIPTION}")
  set(QY_PROGRAM_VERSION "${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}.0")
  set(version_unit ${CMAKE_CURRENT_BINARY_DIR}/${name}_version.cpp)
  configure_file(${CMAKE_SOURCE_DIR}/cmake/program_version.cpp.in ${version_unit} @ONLY)
  add_executable(${name} ${ARG_SOURCES} ${version_unit})
  target_compile_options(${name} PRIVATE ${QY_WARNINGS})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} core)
  set_target_properties(${name} PROPERTIES AUTOMOC ON AUTOUIC ON AUTORCC ON)
  if(ARG_NO_INSTALL)  # a program only the tests start
    return()
  endif()
  include(GNUInstallDirs)
  install(TARGETS ${name} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  set(src ${CMAKE_CURRENT_SOURCE_DIR})
  if(EXISTS ${src}/${name}.desktop)
    install(FILES ${src}/${name}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  endif()
  set(icons ${CMAKE_INSTALL_DATADIR}/icons/hicolor)
  if(EXISTS ${src}/${name}.svg)
    install(FILES ${src}/${name}.svg DESTINATION ${icons}/scalable/apps)
    configure_file(${src}/${name}.svg ${CMAKE_BINARY_DIR}/${icons}/scalable/apps/${name}.svg
                   COPYONLY)
    foreach(size ${QY_ICON_SIZES})
      set(png ${src}/icons/${name}-${size}.png)
      if(NOT EXISTS ${png})
        message(FATAL_ERROR "${name}: ${png} is missing (scripts/render-icons makes it)")
      endif()
      install(FILES ${png} DESTINATION ${icons}/${size}x${size}/apps RENAME ${name}.png)
      configure_file(${png} ${CMAKE_BINARY_DIR}/${icons}/${size}x${size}/apps/${name}.png
                     COPYONLY)
    endforeach()
  endif()
  if(EXISTS ${src}/${name}-mime.xml)
    install(FILES ${src}/${name}-mime.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages
            RENAME ${name}.xml)
  endif()
endfunction()

# qy_unity_alone(FILES...): sources (relative to the top of the tree) that a unity build compiles
# on their own, in whichever folder's target they are: each defines a file-local name (in an
# anonymous namespace, or static) that another source of its target defines too. Called at the
# end of the top-level list, when every folder is known.
function(qy_unity_alone)
  set(dirs ${CMAKE_SOURCE_DIR})
  set(todo ${CMAKE_SOURCE_DIR})
  while(todo)
    list(POP_FRONT todo dir)
    get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    list(APPEND dirs ${subdirs})
    list(APPEND todo ${subdirs})
  endwhile()
  list(TRANSFORM ARGN PREPEND ${CMAKE_SOURCE_DIR}/)
  set_source_files_properties(${ARGN} DIRECTORY ${dirs} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
endfunction()
