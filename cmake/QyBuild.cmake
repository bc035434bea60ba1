# Shared build rules of the tree.

set(QY_WARNINGS -Wall -Wextra)

# Where the compiled message catalogues go: <build>/share/locale/<lang>/LC_MESSAGES/<domain>.mo,
# found at run time from <bin>/../share/locale.
set(QY_LOCALE_DIR ${CMAKE_BINARY_DIR}/share/locale)

# qy_add_library(NAME SOURCES... [PUBLIC_LIBS libs...] [PRIVATE_LIBS libs...])
function(qy_add_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;PUBLIC_LIBS;PRIVATE_LIBS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
  target_compile_options(${name} PRIVATE ${QY_WARNINGS})
  target_link_libraries(${name} PUBLIC ${ARG_PUBLIC_LIBS} PRIVATE ${ARG_PRIVATE_LIBS})
  set_target_properties(${name} PROPERTIES AUTOMOC ON)
endfunction()

# qy_add_test(NAME SOURCES... LIBS libs... [GUI])
# One GoogleTest executable per library; GUI tests get a QApplication (offscreen).
function(qy_add_test name)
  cmake_parse_arguments(ARG "GUI" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_compile_options(${name} PRIVATE ${QY_WARNINGS})
  if(ARG_GUI)
    target_link_libraries(${name} PRIVATE qy_test_main_gui)
  else()
    target_link_libraries(${name} PRIVATE qy_test_main)
  endif()
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock)
  set_target_properties(${name} PROPERTIES AUTOMOC ON)
  gtest_discover_tests(${name}
    DISCOVERY_TIMEOUT 60
    # one variable per property: a list value would be split into further property names
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen"
               ENVIRONMENT_MODIFICATION "QY_TEST_SOURCE_DIR=set:${CMAKE_SOURCE_DIR}/tests")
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

# qy_add_program(NAME TITLE title DESCRIPTION text SOURCES... LIBS...)
# A program with its version data generated from the project version; cmake --install puts it in
# bin/ with its desktop entry NAME.desktop and its icon NAME.svg where they stand beside the
# caller's CMakeLists.txt (a command-line program has neither).
function(qy_add_program name)
  cmake_parse_arguments(ARG "" "TITLE;DESCRIPTION" "SOURCES;LIBS" ${ARGN})
  set(QY_PROGRAM_TITLE "${ARG_TITLE}")
  set(QY_PROGRAM_DESCRIPTION "${ARG_DESCRIPTION}")
  set(QY_PROGRAM_VERSION "${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}.0")
  set(version_unit ${CMAKE_CURRENT_BINARY_DIR}/${name}_version.cpp)
  configure_file(${CMAKE_SOURCE_DIR}/cmake/program_version.cpp.in ${version_unit} @ONLY)
  add_executable(${name} ${ARG_SOURCES} ${version_unit})
  target_compile_options(${name} PRIVATE ${QY_WARNINGS})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} core)
  set_target_properties(${name} PROPERTIES AUTOMOC ON AUTOUIC ON AUTORCC ON)
  include(GNUInstallDirs)
  install(TARGETS ${name} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${name}.desktop)
    install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/${name}.desktop
            DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  endif()
  if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${name}.svg)
    install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/${name}.svg
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
  endif()
endfunction()
