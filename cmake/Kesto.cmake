# A test that keeps a core busy holds one slot of ctest's "cpu" resource (scripts/test.sh gives it
# one slot per core): set_tests_properties(<test> PROPERTIES ... ${KESTO_ON_A_CORE}). The window
# managers' runs mostly wait on their X server and hold none, so they go beside the others. Without
# a resource file (a plain "ctest -j N") the property counts for nothing.
set(KESTO_ON_A_CORE RESOURCE_GROUPS cpu:1)

# A window program on an X server of its own with no manager (scripts/wm-run.sh --wm none): the
# server takes a free display number itself, so such programs need no display lock and run side by
# side. The server never resets (a program test's children come and go as its clients).
#   add_test(NAME <test> COMMAND ${KESTO_OWN_SCREEN} <W>x<H> -- <program> [arguments...])
set(KESTO_OWN_SCREEN ${PROJECT_SOURCE_DIR}/scripts/wm-run.sh --wm none --screen)
# Every run of a window program: wm-run.sh's own limit, under the test's. The limit only ends a run
# that hangs (each test bounds its own waits), so it is far above the slowest green run: a busy
# two-core machine has taken over three times as long as a quiet one over a whole program.
set(KESTO_WINDOW_LIMIT TIMEOUT 900 ENVIRONMENT KESTO_WM_RUN_LIMIT=890)
# A whole window program starts before the short tests (a fresh build has no times of its own for
# ctest to order by), so that none is left to run alone at the end.
set(KESTO_OWN_SCREEN_LIMIT ${KESTO_WINDOW_LIMIT} COST 10)

# kesto_library(name folder DEPS ...): a static library of every .cpp directly in the folder.
function(kesto_library name)
  cmake_parse_arguments(ARG "" "" "DEPS;EXCLUDE" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  foreach(ex IN LISTS ARG_EXCLUDE)
    list(FILTER srcs EXCLUDE REGEX "/${ex}$")
  endforeach()
  if(srcs)
    add_library(${name} STATIC ${srcs})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
  endif()
endfunction()

# The options of a test program's own files. All of them share one precompiled header of gtest's
# and the standard library's (tests/CMakeLists.txt), so it is built with the same options.
function(kesto_test_options target)
  # GTK's flags bring -pthread (_REENTRANT) to most of them: all take it, or the header is refused.
  target_compile_options(${target} PRIVATE -pthread)
  if(KESTO_TEST_CXX_FLAGS)
    target_compile_options(${target} PRIVATE ${KESTO_TEST_CXX_FLAGS})
  endif()
  if(KESTO_SANITIZE)
    # The libraries under test keep both sanitizers. UBSan on a test's own file checks mostly its
    # assertion macros and costs a third of the sanitizer build; ASan stays on it.
    target_compile_options(${target} PRIVATE -fno-sanitize=undefined)
  endif()
  if(NOT target STREQUAL kesto_test_headers)
    target_precompile_headers(${target} REUSE_FROM kesto_test_headers)
  endif()
endfunction()

# kesto_tests(LIBS ... [SOLO stem ...]): one test program per *_test.cpp of the calling folder.
# With KESTO_TEST_BATCH=N, the AddressSanitizer build compiles the folder's unit tests N files to a
# program, each program one translation unit: gtest's and the project's headers are compiled once
# per batch instead of once per file. SOLO names the files that keep a program of their own (their
# file-local names clash with another file's, or the folder sets properties on their program).
function(kesto_tests)
  cmake_parse_arguments(ARG "" "" "LIBS;SOLO" ${ARGN})
  get_filename_component(folder ${CMAKE_CURRENT_SOURCE_DIR} NAME)
  if(KESTO_TEST_FOLDERS AND NOT folder IN_LIST KESTO_TEST_FOLDERS)
    return()
  endif()
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  if(NOT TARGET tests_${folder})
    add_custom_target(tests_${folder})
  endif()
  set(batch_sources)
  set(batch_labels)
  set(batch_index 0)
  set(file_index 0)
  foreach(src IN LISTS tests)
    get_filename_component(stem ${src} NAME_WE)
    # Windows, crash, corpus and equivalence programs are heavy: the release pass runs them,
    # the sanitizer builds leave them out.
    if((KESTO_SANITIZE OR KESTO_TSAN) AND stem MATCHES "_(gui|crash|corpus|equivalence)_test$")
      continue()
    endif()
    if(KESTO_SANITIZE AND KESTO_TEST_BATCH)
      # A file's batch follows from its place in the folder, so a file set apart moves no other.
      math(EXPR file_batch "${file_index} / ${KESTO_TEST_BATCH}")
      math(EXPR file_index "${file_index} + 1")
      if(NOT file_batch EQUAL batch_index AND batch_sources)
        kesto_sanitized_batch(${folder} ${batch_index} "${batch_sources}" "${batch_labels}" "${ARG_LIBS}")
        set(batch_sources)
        set(batch_labels)
      endif()
      set(batch_index ${file_batch})
      if(NOT stem IN_LIST ARG_SOLO)
        list(APPEND batch_sources ${src})
        list(APPEND batch_labels ${folder}_${stem})
        continue()
      endif()
    endif()
    # After a sanitizer pass has run a folder's unit tests, the normal build adds only what that
    # pass left out: the heavy programs, and the Slow, Stress and Crash tests of the others.
    set(left_out_filter)
    if(folder IN_LIST KESTO_SANITIZED_FOLDERS AND NOT stem MATCHES "_(gui|crash|corpus|equivalence)_test$")
      set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${src})
      file(STRINGS ${src} left_out REGEX "^TEST(_F|_P)?\\([^)]*(Slow|Stress|Crash)")
      if(NOT left_out)
        continue()
      endif()
      set(left_out_filter "*Slow*:*Stress*:*Crash*")
    endif()
    set(exe ${folder}_${stem})
    add_executable(${exe} ${src})
    target_link_libraries(${exe} PRIVATE ${ARG_LIBS} kesto_test_support GTest::gtest GTest::gmock)
    kesto_test_options(${exe})
    add_dependencies(tests_${folder} ${exe})
    if(stem MATCHES "_gui_test$")
      # Real windows: one ctest entry per program on an X server of its own. A whole program runs
      # as one entry, so its limit is generous.
      add_test(NAME ${exe} COMMAND ${KESTO_OWN_SCREEN} 1280x1024 -- $<TARGET_FILE:${exe}>)
      set_tests_properties(${exe} PROPERTIES LABELS "gui;${exe}" ${KESTO_OWN_SCREEN_LIMIT} ${KESTO_ON_A_CORE})
    elseif(KESTO_SANITIZE OR KESTO_TSAN)
      # A sanitized program takes most of a second to start: one ctest entry per program. Under
      # ASan the tests named Slow, Stress or Crash are left to the release pass.
      set(filter)
      if(KESTO_SANITIZE)
        set(filter "--gtest_filter=-*Slow*:*Stress*:*Crash*")
      endif()
      add_test(NAME ${exe} COMMAND ${exe} ${filter})
      set_tests_properties(${exe} PROPERTIES LABELS ${exe} TIMEOUT 1800 ${KESTO_ON_A_CORE})
    else()
      # The label is the program's name: "-L ^storage_" picks a folder, "-L ^storage_x_test$" one program.
      gtest_discover_tests(${exe} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
        TEST_FILTER "${left_out_filter}"
        PROPERTIES LABELS ${exe} TIMEOUT 600 ${KESTO_ON_A_CORE})
    endif()
  endforeach()
  if(batch_sources)
    kesto_sanitized_batch(${folder} ${batch_index} "${batch_sources}" "${batch_labels}" "${ARG_LIBS}")
  endif()
endfunction()

# One AddressSanitizer program of several test files, compiled as one unit. Its ctest entry carries
# the programs' names as labels, so "-L ^storage_x_test$" still finds it.
function(kesto_sanitized_batch folder index sources labels libs)
  set(exe ${folder}_tests_${index})
  add_executable(${exe} ${sources})
  set_target_properties(${exe} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 0)
  target_link_libraries(${exe} PRIVATE ${libs} kesto_test_support GTest::gtest GTest::gmock)
  kesto_test_options(${exe})
  # In one unit, each file's anonymous-namespace fixtures count as a header's: a warning that
  # says nothing of the tests.
  target_compile_options(${exe} PRIVATE -Wno-subobject-linkage)
  add_dependencies(tests_${folder} ${exe})
  add_test(NAME ${exe} COMMAND ${exe} "--gtest_filter=-*Slow*:*Stress*:*Crash*")
  set_tests_properties(${exe} PROPERTIES LABELS "${exe};${labels}" TIMEOUT 1800 ${KESTO_ON_A_CORE})
endfunction()

# Every executable target under `dir`, recursively.
function(kesto_collect_executables dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  set(found)
  foreach(t IN LISTS targets)
    get_target_property(type ${t} TYPE)
    if(type STREQUAL "EXECUTABLE")
      list(APPEND found ${t})
    endif()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    kesto_collect_executables(${sub} sub_found)
    list(APPEND found ${sub_found})
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

# Copies the built resources folder beside every executable (each finds "<its folder>/resources")
# and makes every executable depend on the copy. Call once, after every folder was added.
function(kesto_place_resources)
  kesto_collect_executables(${PROJECT_SOURCE_DIR} executables)
  list(REMOVE_ITEM executables kesto_draw_art)
  set(dirs)
  foreach(exe IN LISTS executables)
    get_target_property(dir ${exe} BINARY_DIR)
    list(APPEND dirs ${dir})
  endforeach()
  list(REMOVE_DUPLICATES dirs)
  set(commands)
  foreach(dir IN LISTS dirs)
    list(APPEND commands
      COMMAND ${CMAKE_COMMAND} -E rm -rf ${dir}/resources
      COMMAND ${CMAKE_COMMAND} -E copy_directory ${KESTO_RESOURCES_DIR} ${dir}/resources)
  endforeach()
  add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/resources_placed.stamp
    ${commands}
    COMMAND ${CMAKE_COMMAND} -E touch ${CMAKE_BINARY_DIR}/resources_placed.stamp
    DEPENDS ${CMAKE_BINARY_DIR}/resources.stamp kesto_resources
    COMMENT "Placing the resources beside the executables"
    VERBATIM)
  add_custom_target(kesto_resources_placed ALL DEPENDS ${CMAKE_BINARY_DIR}/resources_placed.stamp)
  foreach(exe IN LISTS executables)
    add_dependencies(${exe} kesto_resources_placed)
  endforeach()
  if(TARGET kesto)
    install(TARGETS kesto RUNTIME DESTINATION bin)
  endif()
  install(DIRECTORY ${KESTO_RESOURCES_DIR} DESTINATION bin)
endfunction()

# The stacking, focus and placement tests of a window program (a gtest filter) run under each
# window manager users run here, at each screen size (1024x768 and 1366x768 unless SIZES names
# others): none, openbox, openbox with xcompmgr, xfwm4, icewm and fluxbox, each on an X server of
# its own (scripts/wm-run.sh). The server takes a display number of its own choosing (from 0 up,
# where xvfb-run takes 99 and up), so these runs need no display lock, and they hold no slot of the
# "cpu" resource (KESTO_ON_A_CORE): they go beside the tests that keep the cores busy.
# EXCEPT <manager> "<gtest filter>" leaves the tests it names out of that manager's runs.
set(KESTO_WM_MATRIX none openbox openbox_composited xfwm4 icewm fluxbox)
function(kesto_wm_tests exe filter)
  if(NOT TARGET ${exe})
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SIZES;EXCEPT" ${ARGN})
  if(NOT ARG_SIZES)
    set(ARG_SIZES 1024x768 1366x768)
  endif()
  foreach(screen IN LISTS ARG_SIZES)
    foreach(mode IN LISTS KESTO_WM_MATRIX)
      if(mode STREQUAL "openbox_composited")
        set(flags --wm openbox --compositor)
      else()
        set(flags --wm ${mode})
      endif()
      set(run_filter ${filter})
      if(ARG_EXCEPT)
        list(FIND ARG_EXCEPT ${mode} at)
        if(at GREATER -1)
          math(EXPR at "${at} + 1")
          list(GET ARG_EXCEPT ${at} left_out)
          set(run_filter "${filter}-${left_out}")
        endif()
      endif()
      add_test(NAME ${exe}_${mode}_${screen}
               COMMAND ${PROJECT_SOURCE_DIR}/scripts/wm-run.sh ${flags} --screen ${screen}
                       -- $<TARGET_FILE:${exe}> --gtest_filter=${run_filter})
      set_tests_properties(${exe}_${mode}_${screen} PROPERTIES LABELS "gui;wm;${exe}" ${KESTO_WINDOW_LIMIT})
    endforeach()
  endforeach()
endfunction()

# Tests of what xfwm4 does on its own (it minimises a window group together): one run under
# xfwm4 without its compositor (scripts/wm-run.sh --wm xfwm4); a third argument names the screen.
function(kesto_xfwm4_tests exe filter)
  if(NOT TARGET ${exe})
    return()
  endif()
  set(screen)
  if(ARGC GREATER 2)
    set(screen --screen ${ARGV2})
  endif()
  add_test(NAME ${exe}_xfwm4
           COMMAND ${PROJECT_SOURCE_DIR}/scripts/wm-run.sh --wm xfwm4 ${screen} -- $<TARGET_FILE:${exe}> --gtest_filter=${filter})
  set_tests_properties(${exe}_xfwm4 PROPERTIES LABELS "gui;wm;${exe}" ${KESTO_WINDOW_LIMIT})
endfunction()
