# The Windows build, cross-built with MinGW-w64 (cmake/mingw-w64-x86_64.cmake) and tested
# under Wine; included by the top CMakeLists.txt instead of the Linux build's system
# libraries, shells, bench and packaging.
#
# What builds for Windows so far, in one place. Grow it as the platform layer lands: add a
# folder to WINDOWS_FOLDERS (its tests' folder too), drop a file or test from the pending
# lists once it builds and passes under Wine.
set(WINDOWS_FOLDERS
  common
  common/win32ui
  gateway/http
  gateway/token
  gateway/engine
  gateway/headless
  gateway/shellcore
  gateway/winshell
  installer/api
  installer/app/bundle
  installer/app/core
  installer/app/win32
  tests/unit/common
  tests/unit/support
  tests/unit/win32ui
  tests/unit/winshell
  tests/unit/shellcore
  tests/unit/http
  tests/unit/token
  tests/unit/engine
  tests/unit/installer
  tests/fuzz/engine
  tests/fuzz/token
  tests/fuzz/installer)
# Sources of those folders that still reach Linux-only calls; project_library and the test
# helpers leave them out on Windows.
set(WINDOWS_PENDING_SOURCES)
# Tests of those folders (as ctest names them) that stay Linux's, each for its reason.
set(WINDOWS_PENDING_TESTS
  unit_peeruid    # the Linux lookups themselves (/proc lines, sock_diag); unit_win32sockets is Windows' own
  unit_loopreuse  # makes a number's reuse certain by taking every lower free descriptor: Linux's rule, not Windows'
  unit_loopidle   # counts the network thread's wake-ups through /proc
  unit_loopslots  # descriptor limits (RLIMIT_NOFILE) and an IPv6 client built on POSIX calls
  engine_guard_replay  # half of it reads /proc/net/tcp lines, the Linux owner lookup's fallback
  # Through the listener, under Wine 8: the owner check at accept finds the client's end
  # named only once the client process used it (getpeername, a send; not a connect, not an
  # SO_RCVTIMEO set before or after it), so a loaded machine that accepts before the test's
  # first send refuses that connection (traced in unit_loopframing: 2 runs of 6 lost one
  # connection so, with 4 busy processes beside them; unit_loopguard and unit_loopconnections
  # failed so too at -j8 beside other builds). Their Windows leg is Wine 10's (winbed_unit_loop*).
  unit_loopframing unit_loopquiet unit_loopconnections unit_loopguard)

if(SANITIZE OR FUZZ)
  message(FATAL_ERROR "SANITIZE and FUZZ are Linux builds; MinGW-w64 has no sanitizer or libFuzzer run time")
endif()
# Debian has no Qt for MinGW; the Windows faces will be Win32 code of their own.
set(WITH_QT OFF)

# GoogleTest from Debian's source package, built by the cross compiler; it names its
# targets GTest::gtest etc. as find_package(GTest) does on Linux. Our warnings are not its
# business.
get_directory_property(projectoptions COMPILE_OPTIONS)
set_directory_properties(PROPERTIES COMPILE_OPTIONS "")
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
set_directory_properties(PROPERTIES COMPILE_OPTIONS "${projectoptions}")

# Hardening as on Linux where the PE format has it. The stack protector given to the linker
# too makes the driver link libssp after our objects, which fortified calls need as well;
# the PE linker has no -z relro/now; binutils marks every .exe for ASLR with high entropy
# and DEP itself (scripts/pecheck reads both back).
if(NOT CMAKE_BUILD_TYPE STREQUAL Debug)
  add_compile_options(-U_FORTIFY_SOURCE -D_FORTIFY_SOURCE=2)
endif()
# No -fstack-clash-protection: every Windows program probes each page of a frame larger than
# one page already (___chkstk_ms, the guard page's rule), which is what that option adds on
# Linux, and GCC 12's PE back end fails on it (an internal compiler error in
# i386_pe_seh_unwind_emit on gateway/token/tokendevice.cpp's 4 KiB buffers).
add_compile_options(-fstack-protector-strong -Wformat -Werror=format-security)
add_link_options(-fstack-protector-strong)

# Resource scripts are UTF-8 (each also says so with #pragma code_page(65001)): their
# Russian texts arrive in the .exe as the right UTF-16.
string(APPEND CMAKE_RC_FLAGS " -c 65001")

# windows_sources(out sources...) — the sources (relative to the calling folder or absolute)
# without those listed as not building for Windows yet.
function(windows_sources out)
  set(kept)
  foreach(source ${ARGN})
    get_filename_component(absolute ${source} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    file(RELATIVE_PATH relative ${CMAKE_SOURCE_DIR} ${absolute})
    if(NOT relative IN_LIST WINDOWS_PENDING_SOURCES)
      list(APPEND kept ${source})
    endif()
  endforeach()
  set(${out} ${kept} PARENT_SCOPE)
endfunction()

# windows_gui_test(name [DESKTOP WxH] COMMAND command...) — a test that needs a display: the
# command runs under scripts/wine-gui (an Xvfb and a Wine prefix of its own; with DESKTOP,
# Wine's virtual desktop), labels "unit" and "wine". The command runs programs with wine
# itself, several of them in the one prefix if it likes.
function(windows_gui_test name)
  cmake_parse_arguments(T "" "DESKTOP;TIMEOUT" "COMMAND" ${ARGN})
  set(desktop)
  if(T_DESKTOP)
    set(desktop --desktop ${T_DESKTOP})
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  add_test(NAME ${name}
           COMMAND ${CMAKE_SOURCE_DIR}/scripts/wine-gui --prefix-cache ${CMAKE_BINARY_DIR}/wineprefix ${desktop}
                   ${T_COMMAND})
  set_tests_properties(${name} PROPERTIES LABELS "unit;wine" TIMEOUT ${T_TIMEOUT})
endfunction()

foreach(folder ${WINDOWS_FOLDERS})
  if(NOT folder MATCHES "^tests/")
    add_subdirectory(${folder})
  endif()
endforeach()
add_subdirectory(tests)

# Every .exe statically linked, marked for ASLR and DEP, built with the stack protector.
add_test(NAME pecheck COMMAND ${CMAKE_SOURCE_DIR}/scripts/pecheck ${CMAKE_BINARY_DIR})
set_tests_properties(pecheck PROPERTIES LABELS wine TIMEOUT 60)

# The setup program of both programs (packaging/windows), installed and removed again in a
# fresh prefix; it carries what the build has made.
if(TARGET certinstaller)
  add_test(NAME setupprogram COMMAND ${CMAKE_SOURCE_DIR}/tests/wine/setupprogram.sh ${CMAKE_BINARY_DIR})
  set_tests_properties(setupprogram PROPERTIES LABELS wine TIMEOUT 300)
endif()

# An entry whose file has moved or gone excludes nothing any more: say so, so the list
# stays true.
foreach(file ${WINDOWS_PENDING_SOURCES})
  if(NOT EXISTS ${CMAKE_SOURCE_DIR}/${file})
    message(WARNING "cmake/windows.cmake lists ${file} as pending, but there is no such file")
  endif()
endforeach()
