# SPDX-License-Identifier: MIT
#
# Hardening: the program reads untrusted files, and these defences cost next
# to nothing at run time. Each one is tried on the compiler and linker in use
# (together with the ones already accepted, with warnings as errors), so that
# gcc, clang and every cross toolchain get what they support and nothing
# that would merely be ignored with a warning:
# - a position-independent executable, static (-static-pie) when the program
#   is linked statically, so that it loads at a random address;
# - full RELRO: relocations done at start-up, then read-only;
# - a stack protector for functions with arrays or address-taken locals;
# - the C library's checked variants of string and memory functions
#   (_FORTIFY_SOURCE, level 3 where the compiler and library have it; it
#   needs optimisation, so Debug builds go without);
# - stack-clash protection (probes for large stack allocations);
# - on x86-64, control-flow protection (endbr64 landing pads, shadow stack
#   marking).
# None of them changes floating-point code generation.
#
# QEL_MORVAK_HARDEN=OFF builds without any of them, for comparison.
#
# Provides:
#   qel_morvak_hardening      interface library: compile options for our
#                             code, and what its objects need at link time
#   qel_morvak_library_hardening
#                             interface library: the same for the shared
#                             library and the code it holds, as
#                             position-independent code (no -fPIE), with
#                             full RELRO
#   qel_morvak_link_program(<target>)
#                             links <target> as the program is linked:
#                             static unless QEL_MORVAK_STATIC is OFF, a
#                             (static) PIE with full RELRO when hardened.
option(QEL_MORVAK_HARDEN "Harden the program: PIE, full RELRO, stack protector, fortify" ON)

include(CheckCXXSourceCompiles)
include(CMakePushCheckState)

add_library(qel_morvak_hardening INTERFACE)
set(QEL_MORVAK_HARDEN_COMPILE_OPTIONS "")
set(QEL_MORVAK_HARDEN_LINK_OPTIONS "")
set(QEL_MORVAK_HARDEN_EXECUTABLE_LINK_OPTIONS "")
set(QEL_MORVAK_HARDEN_FORTIFY "")
set(QEL_MORVAK_HARDEN_STATIC_PIE OFF)

# A program that uses the C and C++ libraries, a local array (for the stack
# protector) and a call the fortified headers check.
set(_qel_morvak_harden_probe [[
  #include <cstdio>
  #include <cstring>
  #include <string>
  int main(int argc, char** argv)
  {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%s", argv[0]);
    std::string text(buffer);
    std::memcpy(buffer, text.data(), text.size() < sizeof buffer ? text.size() : sizeof buffer);
    return buffer[0] == 'x' ? argc : 0;
  }
]])

# Sets <result> when the probe (with <extra_source> first) compiles with the
# accepted options plus <compile>, and links with the accepted link options
# plus <link>, without any diagnostic.
function(_qel_morvak_try_hardening result compile link extra_source)
  cmake_push_check_state(RESET)
  list(JOIN QEL_MORVAK_HARDEN_COMPILE_OPTIONS " " accepted)
  set(CMAKE_REQUIRED_FLAGS "-O2 -Werror ${accepted} ${compile}")
  set(CMAKE_REQUIRED_LINK_OPTIONS ${QEL_MORVAK_HARDEN_LINK_OPTIONS}
    ${QEL_MORVAK_HARDEN_EXECUTABLE_LINK_OPTIONS} ${link})
  if(QEL_MORVAK_STATIC AND NOT QEL_MORVAK_HARDEN_STATIC_PIE AND NOT link MATCHES "static")
    list(APPEND CMAKE_REQUIRED_LINK_OPTIONS -static)
  endif()
  set(CMAKE_REQUIRED_QUIET ON)
  # Linkers only warn about options they ignore.
  check_cxx_source_compiles("${extra_source}\n${_qel_morvak_harden_probe}" ${result}
    FAIL_REGEX "[Ww]arning" "unused" "unrecognized" "not supported" "ignored")
  cmake_pop_check_state()
  set(${result} ${${result}} PARENT_SCOPE)
endfunction()

if(QEL_MORVAK_HARDEN AND NOT MSVC)
  # Position-independent executable. Windows (PE) images are relocatable
  # already: the linker marks them for address randomisation by default.
  if(NOT WIN32)
    # gcc links the start-up files of a static non-PIE program when -static
    # comes along with -static-pie, and that program crashes at once; a
    # toolchain file that links everything with -static rules it out.
    string(TOUPPER "${CMAKE_BUILD_TYPE}" build_type)
    separate_arguments(global_link_flags UNIX_COMMAND
      "${CMAKE_EXE_LINKER_FLAGS} ${CMAKE_EXE_LINKER_FLAGS_${build_type}}")
    if(QEL_MORVAK_STATIC AND "-static" IN_LIST global_link_flags)
      message(STATUS "Hardening: CMAKE_EXE_LINKER_FLAGS has -static, so no static PIE")
    elseif(QEL_MORVAK_STATIC)
      _qel_morvak_try_hardening(QEL_MORVAK_HAVE_STATIC_PIE -fPIE -static-pie "")
      if(QEL_MORVAK_HAVE_STATIC_PIE)
        list(APPEND QEL_MORVAK_HARDEN_COMPILE_OPTIONS -fPIE)
        list(APPEND QEL_MORVAK_HARDEN_EXECUTABLE_LINK_OPTIONS -static-pie)
        set(QEL_MORVAK_HARDEN_STATIC_PIE ON)
      endif()
    else()
      _qel_morvak_try_hardening(QEL_MORVAK_HAVE_PIE -fPIE -pie "")
      if(QEL_MORVAK_HAVE_PIE)
        list(APPEND QEL_MORVAK_HARDEN_COMPILE_OPTIONS -fPIE)
        list(APPEND QEL_MORVAK_HARDEN_EXECUTABLE_LINK_OPTIONS -pie)
      endif()
    endif()
  endif()

  _qel_morvak_try_hardening(QEL_MORVAK_HAVE_RELRO_NOW "" "LINKER:-z,relro;LINKER:-z,now" "")
  if(QEL_MORVAK_HAVE_RELRO_NOW)
    list(APPEND QEL_MORVAK_HARDEN_EXECUTABLE_LINK_OPTIONS LINKER:-z,relro LINKER:-z,now)
  endif()

  # Given to the link as well: some targets (mingw-w64) then add the
  # protector's runtime library.
  _qel_morvak_try_hardening(QEL_MORVAK_HAVE_STACK_PROTECTOR
    -fstack-protector-strong -fstack-protector-strong "")
  if(QEL_MORVAK_HAVE_STACK_PROTECTOR)
    list(APPEND QEL_MORVAK_HARDEN_COMPILE_OPTIONS -fstack-protector-strong)
    list(APPEND QEL_MORVAK_HARDEN_LINK_OPTIONS -fstack-protector-strong)
  endif()

  # Windows programs probe every page of a large stack frame already
  # (___chkstk_ms), and mingw-w64's gcc 12 crashes (internal compiler error
  # in its SEH unwind output) on some functions with this option.
  if(NOT WIN32)
    _qel_morvak_try_hardening(QEL_MORVAK_HAVE_STACK_CLASH_PROTECTION -fstack-clash-protection "" "")
    if(QEL_MORVAK_HAVE_STACK_CLASH_PROTECTION)
      list(APPEND QEL_MORVAK_HARDEN_COMPILE_OPTIONS -fstack-clash-protection)
    endif()
  endif()

  _qel_morvak_try_hardening(QEL_MORVAK_HAVE_CF_PROTECTION -fcf-protection "" [[
    #if !defined(__x86_64__)
    #error control-flow protection is used on x86-64 only
    #endif
  ]])
  if(QEL_MORVAK_HAVE_CF_PROTECTION)
    list(APPEND QEL_MORVAK_HARDEN_COMPILE_OPTIONS -fcf-protection)
  endif()

  # The C library says which level it applies: glibc in __USE_FORTIFY_LEVEL
  # (2 when it cannot do 3), mingw-w64 in __MINGW_FORTIFY_LEVEL. Any previous
  # definition (from a distribution's CPPFLAGS, say) is undone first.
  foreach(level IN ITEMS 3 2)
    _qel_morvak_try_hardening(QEL_MORVAK_HAVE_FORTIFY_${level}
      "-U_FORTIFY_SOURCE -D_FORTIFY_SOURCE=${level}" "" "
      #include <cstdio>
      #if defined(__USE_FORTIFY_LEVEL)
      #define QEL_MORVAK_FORTIFY_LEVEL __USE_FORTIFY_LEVEL
      #elif defined(__MINGW_FORTIFY_LEVEL)
      #define QEL_MORVAK_FORTIFY_LEVEL __MINGW_FORTIFY_LEVEL
      #else
      #define QEL_MORVAK_FORTIFY_LEVEL 0
      #endif
      #if QEL_MORVAK_FORTIFY_LEVEL < ${level}
      #error the C library does not fortify at level ${level}
      #endif
    ")
    if(QEL_MORVAK_HAVE_FORTIFY_${level})
      set(QEL_MORVAK_HARDEN_FORTIFY -U_FORTIFY_SOURCE -D_FORTIFY_SOURCE=${level})
      break()
    endif()
  endforeach()

  list(JOIN QEL_MORVAK_HARDEN_COMPILE_OPTIONS " " shown_compile)
  list(JOIN QEL_MORVAK_HARDEN_FORTIFY " " shown_fortify)
  list(JOIN QEL_MORVAK_HARDEN_LINK_OPTIONS " " shown_link)
  list(JOIN QEL_MORVAK_HARDEN_EXECUTABLE_LINK_OPTIONS " " shown_executable)
  message(STATUS "Hardening: compile ${shown_compile} ${shown_fortify}; "
    "link ${shown_link} ${shown_executable}")
endif()

# The checked functions need optimisation to know object sizes, which the
# test programs' own code may go without (QEL_MORVAK_TEST_CODE, set by
# tests/CMakeLists.txt): they are for our code alone.
set(fortified_config $<AND:$<CONFIG:Release,RelWithDebInfo,MinSizeRel>,$<NOT:$<BOOL:$<TARGET_PROPERTY:QEL_MORVAK_TEST_CODE>>>>)
target_compile_options(qel_morvak_hardening INTERFACE ${QEL_MORVAK_HARDEN_COMPILE_OPTIONS}
  $<${fortified_config}:${QEL_MORVAK_HARDEN_FORTIFY}>)
target_link_options(qel_morvak_hardening INTERFACE ${QEL_MORVAK_HARDEN_LINK_OPTIONS})

# A shared library is position-independent code already (its targets set
# POSITION_INDEPENDENT_CODE): -fPIE would take the place of -fPIC.
add_library(qel_morvak_library_hardening INTERFACE)
set(QEL_MORVAK_HARDEN_LIBRARY_COMPILE_OPTIONS ${QEL_MORVAK_HARDEN_COMPILE_OPTIONS})
list(REMOVE_ITEM QEL_MORVAK_HARDEN_LIBRARY_COMPILE_OPTIONS -fPIE)
target_compile_options(qel_morvak_library_hardening INTERFACE ${QEL_MORVAK_HARDEN_LIBRARY_COMPILE_OPTIONS}
  $<${fortified_config}:${QEL_MORVAK_HARDEN_FORTIFY}>)
target_link_options(qel_morvak_library_hardening INTERFACE ${QEL_MORVAK_HARDEN_LINK_OPTIONS})
if(QEL_MORVAK_HARDEN AND NOT MSVC AND QEL_MORVAK_HAVE_RELRO_NOW)
  target_link_options(qel_morvak_library_hardening INTERFACE LINKER:-z,relro LINKER:-z,now)
endif()

function(qel_morvak_link_program target)
  target_link_libraries(${target} PRIVATE qel_morvak_hardening)
  # -static-pie takes the place of -static: with both, the start-up files of
  # a static non-PIE program would be linked into a PIE.
  if(QEL_MORVAK_STATIC AND NOT QEL_MORVAK_HARDEN_STATIC_PIE)
    target_link_options(${target} PRIVATE -static)
  endif()
  target_link_options(${target} PRIVATE ${QEL_MORVAK_HARDEN_EXECUTABLE_LINK_OPTIONS})
endfunction()
