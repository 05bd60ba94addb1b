# lumo_library(NAME DIRS dir... [EXCLUDE dir...] LINKS target... [ZONE_TESTS gtest-filter]
#              [SKIPPED_MIDNIGHT_TESTS gtest-filter] [NUMBER_LOCALE_TESTS gtest-filter])
#
# One static library from every .cpp below DIRS (less EXCLUDE), and, when tests are on,
# one GoogleTest executable NAME_tests from the mirrored folders under tests/.
# ZONE_TESTS runs the tests that match the filter once more in each of LUMO_TEST_ZONES (a zone
# west of UTC with daylight saving and one with a half-hour offset), as "<test>@<zone>".
# SKIPPED_MIDNIGHT_TESTS does the same in each of LUMO_SKIPPED_MIDNIGHT_ZONES, zones whose clocks
# jump from 00:00 to 01:00 when daylight saving starts (in spring, and in September): for the tests
# that pick days and times in the computer's zone, where a day without its midnight shows (a test
# that sets the zone of each of its cases itself gains nothing from another run).
# NUMBER_LOCALE_TESTS runs the tests that match the filter once more under the German locale
# (de_DE.UTF-8, a decimal comma), as "<test>@de_DE": for the tests that write or read numbers,
# where a number that takes the user's separators into a file or from one shows.
# Sources are found by glob so that adding a file needs no edit here.
set(LUMO_TEST_ZONES America/New_York Asia/Kolkata)
set(LUMO_SKIPPED_MIDNIGHT_ZONES Asia/Beirut America/Santiago)

# The widgets' headers that the windows' sources include most, and those they pull in.
set(LUMO_WIDGET_HEADERS <QtCore/QPointer> <QtCore/QTimer> <QtGui/QKeyEvent> <QtGui/QPainter>
  <QtWidgets/QApplication> <QtWidgets/QCheckBox> <QtWidgets/QComboBox> <QtWidgets/QDialog>
  <QtWidgets/QHeaderView> <QtWidgets/QLabel> <QtWidgets/QLineEdit> <QtWidgets/QMenu>
  <QtWidgets/QProgressBar> <QtWidgets/QPushButton> <QtWidgets/QRadioButton>
  <QtWidgets/QStackedWidget> <QtWidgets/QToolButton> <QtWidgets/QWidget>)

# One precompiled header for every target of a kind (the libraries, those of windows, the tests): the
# first target of the kind builds it and the others use it, so a clean build makes three of them
# rather than one a target. Their flags differ only in definitions and include folders that the
# headers do not read (-Winvalid-pch would tell).
function(lumo_shared_precompiled_headers target kind)
  get_property(first GLOBAL PROPERTY ${kind})
  if(first)
    target_precompile_headers(${target} REUSE_FROM ${first})
  else()
    target_precompile_headers(${target} PRIVATE ${ARGN})
    set_property(GLOBAL PROPERTY ${kind} ${target})
  endif()
endfunction()

# The libraries' precompiled header for the executables of a folder that lumo_library did not
# make (the benches).
function(lumo_use_library_pch dir)
  get_property(pch GLOBAL PROPERTY LUMO_LIBRARY_PCH)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(pch AND type STREQUAL "EXECUTABLE")
      target_precompile_headers(${target} REUSE_FROM ${pch})
    endif()
  endforeach()
endfunction()

function(lumo_library name)
  cmake_parse_arguments(ARG "" "ZONE_TESTS;SKIPPED_MIDNIGHT_TESTS;NUMBER_LOCALE_TESTS" "DIRS;EXCLUDE;LINKS" ${ARGN})
  set(sources "")
  set(test_sources "")
  foreach(dir IN LISTS ARG_DIRS)
    file(GLOB_RECURSE found CONFIGURE_DEPENDS
      ${CMAKE_SOURCE_DIR}/${dir}/*.cpp ${CMAKE_SOURCE_DIR}/${dir}/*.h ${CMAKE_SOURCE_DIR}/${dir}/*.qrc)
    list(APPEND sources ${found})
    string(REGEX REPLACE "^src/" "tests/" test_dir ${dir})
    file(GLOB_RECURSE found_tests CONFIGURE_DEPENDS
      ${CMAKE_SOURCE_DIR}/${test_dir}/*.cpp ${CMAKE_SOURCE_DIR}/${test_dir}/*.h)
    list(APPEND test_sources ${found_tests})
  endforeach()
  foreach(dir IN LISTS ARG_EXCLUDE)
    list(FILTER sources EXCLUDE REGEX "^${CMAKE_SOURCE_DIR}/${dir}/")
    string(REGEX REPLACE "^src/" "tests/" test_dir ${dir})
    list(FILTER test_sources EXCLUDE REGEX "^${CMAKE_SOURCE_DIR}/${test_dir}/")
  endforeach()

  if(NOT sources)
    # A library whose subsystems have not arrived yet is an interface target so that
    # the libraries above it can already name it.
    add_library(${name} INTERFACE)
    target_link_libraries(${name} INTERFACE ${ARG_LINKS})
    target_include_directories(${name} INTERFACE ${CMAKE_SOURCE_DIR}/src)
    return()
  endif()

  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${ARG_LINKS})
  target_compile_definitions(${name} PUBLIC LUMO_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  # A library of windows (one that reaches Qt6::Widgets, itself or through a library of ours) has a
  # precompiled header of its own kind that holds the widgets' headers too: they are half of what
  # a window's source parses.
  set(widgets OFF)
  foreach(link IN LISTS ARG_LINKS)
    if(link STREQUAL "Qt6::Widgets")
      set(widgets ON)
    elseif(TARGET ${link})
      get_target_property(linked_widgets ${link} LUMO_WIDGETS)
      if(linked_widgets)
        set(widgets ON)
      endif()
    endif()
  endforeach()
  set_target_properties(${name} PROPERTIES LUMO_WIDGETS ${widgets})
  set(library_headers <QtCore/QByteArray> <QtCore/QDateTime> <QtCore/QObject> <QtCore/QString>
    <QtCore/QVariant> <QtCore/QList> <memory> <string> <vector> <functional>)
  if(widgets)
    lumo_shared_precompiled_headers(${name} LUMO_WIDGET_LIBRARY_PCH ${library_headers} ${LUMO_WIDGET_HEADERS})
  else()
    lumo_shared_precompiled_headers(${name} LUMO_LIBRARY_PCH ${library_headers})
  endif()

  if(LUMO_BUILD_TESTS AND test_sources)
    add_executable(${name}_tests ${test_sources})
    target_link_libraries(${name}_tests PRIVATE ${name} lumo_test_support)
    lumo_shared_precompiled_headers(${name}_tests LUMO_TEST_PCH <gtest/gtest.h> <QtCore/QString>
      <QtCore/QObject> <QtCore/QByteArray> <QtCore/QDateTime> <memory> <vector> <QtTest/QTest>
      <QtTest/QSignalSpy> ${LUMO_WIDGET_HEADERS})
    # The test sources are compiled a few to a unit: they share their headers and the inline code
    # those make, and a clean build of the tests takes under half the time it takes one by one.
    if(LUMO_UNITY_TESTS)
      set_target_properties(${name}_tests PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
      # A fixture in a source's anonymous namespace is in the unit's main file no longer, which GCC
      # would tell of for every test of it.
      target_compile_options(${name}_tests PRIVATE -Wno-subobject-linkage)
    endif()
    # A test's own waits each stop a hang at 60 s; the test as a whole has what a machine ten
    # times slower than a developer's needs (scripts/test's --timeout alike).
    gtest_discover_tests(${name}_tests DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
      PROPERTIES TIMEOUT 300 ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
    # A copy's ENVIRONMENT holds one variable: PROPERTIES is a flat list, so a second one after a
    # ";" would be read as a property's name and dropped (the test main puts the offscreen
    # platform in place itself).
    foreach(kind IN ITEMS ZONE_TESTS SKIPPED_MIDNIGHT_TESTS)
      if(NOT ARG_${kind})
        continue()
      endif()
      if(kind STREQUAL "ZONE_TESTS")
        set(zones ${LUMO_TEST_ZONES})
      else()
        set(zones ${LUMO_SKIPPED_MIDNIGHT_ZONES})
      endif()
      foreach(zone IN LISTS zones)
        gtest_discover_tests(${name}_tests DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
          TEST_SUFFIX "@${zone}" TEST_FILTER "${ARG_${kind}}"
          PROPERTIES TIMEOUT 300 ENVIRONMENT "LUMO_TEST_TZ=${zone}")
      endforeach()
    endforeach()
    if(ARG_NUMBER_LOCALE_TESTS)
      gtest_discover_tests(${name}_tests DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
        TEST_SUFFIX "@de_DE" TEST_FILTER "${ARG_NUMBER_LOCALE_TESTS}"
        PROPERTIES TIMEOUT 300 ENVIRONMENT "LUMO_TEST_LOCALE=de_DE")
    endif()
  endif()
endfunction()
