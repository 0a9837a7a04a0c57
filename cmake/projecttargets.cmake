# Small helpers so that every folder declares its targets the same way.

# project_library(name [HEADERS] [LIBS ...]) — a static library from every .cpp of the calling
# folder (an interface library while the folder has no sources yet, or with HEADERS: its
# headers are seen, its sources are left out of the build), linked to LIBS.
#
# A library sees only its own folder and the folders of the libraries it links: its include
# root in the build tree holds a single link, <root>/<folder> -> the source folder, and that
# root is exported to whatever links the library. An include of a folder the library does not
# link (the HTTP code reaching into the channels, say) fails to compile instead of quietly
# turning the dependency graph around.
function(project_library name)
  cmake_parse_arguments(L "HEADERS" "" "LIBS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(WIN32)
    windows_sources(sources ${sources})
  endif()
  if(sources AND NOT L_HEADERS)
    add_library(${name} STATIC ${sources})
    project_include_root(${name} PUBLIC)
    target_link_libraries(${name} PUBLIC ${L_LIBS})
  else()
    add_library(${name} INTERFACE)
    project_include_root(${name} INTERFACE)
    target_link_libraries(${name} INTERFACE ${L_LIBS})
  endif()
endfunction()

# project_include_root(target PUBLIC|PRIVATE|INTERFACE) — the narrow include root of
# project_library for a target the calling folder declares itself (a program, or a library
# with generated sources): <root>/<folder> -> the source folder and nothing else, so the
# target sees its own folder and what it links, never the whole tree.
function(project_include_root name scope)
  file(RELATIVE_PATH folder ${CMAKE_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  set(root ${CMAKE_BINARY_DIR}/inc/${name})
  get_filename_component(parent ${root}/${folder} DIRECTORY)
  file(MAKE_DIRECTORY ${parent})
  if(NOT IS_SYMLINK ${root}/${folder})
    file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR} ${root}/${folder} SYMBOLIC)
  endif()
  target_include_directories(${name} ${scope} ${root})
endfunction()

# project_add_test(name kind program [arguments...]) — registers the test program with the
# label kind ("unit", "fuzz"). In the Windows build the test runs under Wine and carries
# "wine" as well (ctest -L wine); one that cmake/windows.cmake lists as pending keeps its
# target out of the build and is not registered.
function(project_add_test name kind program)
  set(labels ${kind})
  if(WIN32)
    if(name IN_LIST WINDOWS_PENDING_TESTS)
      set_target_properties(${program} PROPERTIES EXCLUDE_FROM_ALL TRUE)
      return()
    endif()
    list(APPEND labels wine)
  endif()
  add_test(NAME ${name} COMMAND ${program} ${ARGN})
  set_tests_properties(${name} PROPERTIES LABELS "${labels}" TIMEOUT 300)
endfunction()

# project_unit_test(name SOURCES ... LIBS ...) — a GoogleTest binary registered with label "unit".
function(project_unit_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  if(WIN32)
    windows_sources(T_SOURCES ${T_SOURCES})
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main Threads::Threads)
  project_add_test(${name} unit ${name})
endfunction()

# project_e2e_test(name SCRIPT path [TIMEOUT s]) — a script run inside the namespaced test bed, label "e2e".
function(project_e2e_test name)
  cmake_parse_arguments(T "" "SCRIPT;TIMEOUT" "" ${ARGN})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 600)
  endif()
  add_test(NAME ${name}
           COMMAND ${CMAKE_SOURCE_DIR}/scripts/bed --build ${CMAKE_BINARY_DIR} -- ${T_SCRIPT})
  set_tests_properties(${name} PROPERTIES LABELS e2e TIMEOUT ${T_TIMEOUT})
endfunction()

# project_fuzz_target(name SOURCES ... LIBS ...) — one parser entry point LLVMFuzzerTestOneInput.
# With FUZZ=ON it links libFuzzer; always it also builds <name>_replay, which replays the
# saved corpus tests/fuzz/corpus/<name>/ under the normal compiler (label "fuzz").
function(project_fuzz_target name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  if(WIN32)
    windows_sources(T_SOURCES ${T_SOURCES})
  endif()
  add_executable(${name}_replay ${T_SOURCES} ${CMAKE_SOURCE_DIR}/tests/fuzz/replaymain.cpp)
  target_link_libraries(${name}_replay PRIVATE ${T_LIBS})
  project_add_test(${name}_replay fuzz ${name}_replay ${CMAKE_SOURCE_DIR}/tests/fuzz/corpus/${name})
  if(FUZZ)
    add_executable(${name} ${T_SOURCES})
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
    target_link_libraries(${name} PRIVATE ${T_LIBS})
  endif()
endfunction()

# Pull in every sub-folder of the calling folder that has its own CMakeLists.txt (in the
# Windows build, those of them cmake/windows.cmake lists).
function(project_add_subfolders)
  file(GLOB entries LIST_DIRECTORIES true ${CMAKE_CURRENT_SOURCE_DIR}/*)
  foreach(entry ${entries})
    file(RELATIVE_PATH folder ${CMAKE_SOURCE_DIR} ${entry})
    if(WIN32 AND NOT folder IN_LIST WINDOWS_FOLDERS)
      continue()
    endif()
    if(IS_DIRECTORY ${entry} AND EXISTS ${entry}/CMakeLists.txt)
      add_subdirectory(${entry})
    endif()
  endforeach()
endfunction()
