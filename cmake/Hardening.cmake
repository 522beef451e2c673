# The hardening Debian builds its packages with, for every build of this project: the
# stack protector, stack-clash protection, control-flow protection, position-independent
# executables, and relocations read-only and bound at start. Fortified library calls need
# optimisation, so a Debug build (no optimisation) and a sanitizer build (which checks
# those calls itself) go without them.
include(CheckPIESupported)
check_pie_supported()
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
add_compile_options(-fstack-protector-strong -fstack-clash-protection -fcf-protection)
if(NOT VANTERA_SANITIZE AND NOT CMAKE_CXX_FLAGS MATCHES "-fsanitize")
  add_compile_options($<$<NOT:$<CONFIG:Debug>>:-U_FORTIFY_SOURCE> $<$<NOT:$<CONFIG:Debug>>:-D_FORTIFY_SOURCE=2>)
endif()
add_link_options(-Wl,-z,relro -Wl,-z,now)
