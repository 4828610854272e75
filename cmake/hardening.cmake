# The hardening Debian asks of what it ships, for every build: position-independent
# executables, a stack protector, fortified C library calls in optimised builds, and
# relocations that are resolved at start and then read-only. The sanitizer and fuzzer builds
# bring their own checks, which fortified calls would hide.
include(CheckPIESupported)
check_pie_supported()
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
add_compile_options(-fstack-protector-strong -fstack-clash-protection)
if(NOT M3Q_SANITIZE AND NOT M3Q_BUILD_FUZZERS)
  add_compile_options($<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:-D_FORTIFY_SOURCE=2>)
endif()
add_link_options(-Wl,-z,relro -Wl,-z,now)
