# The hardening a Debian package gets (dpkg-buildflags with hardening=+all), for every build: the program reads
# what mail servers, web answers and files send it. Our flags go before the user's CFLAGS, CXXFLAGS and LDFLAGS,
# so that a packager's own choice (another fortify level, -fcf-protection=none) is the one that holds. Every
# target gets the same compile flags, which the shared precompiled header needs.
include(CheckCXXCompilerFlag)
include(CheckLinkerFlag)
include(CheckPIESupported)

# Position-independent executables, and code compiled for them.
check_pie_supported(LANGUAGES C CXX)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)

# Stack-clash and control-flow protection exist only on some architectures.
set(hardening_flags "")
foreach(flag IN ITEMS -fstack-protector-strong -fstack-clash-protection -fcf-protection)
    string(MAKE_C_IDENTIFIER "QUILL_HAS${flag}" known)
    check_cxx_compiler_flag(${flag} ${known})
    if(${known})
        string(APPEND hardening_flags "${flag} ")
    endif()
endforeach()
set(CMAKE_C_FLAGS "${hardening_flags}${CMAKE_C_FLAGS}")
set(CMAKE_CXX_FLAGS "${hardening_flags}${CMAKE_CXX_FLAGS}")

# Read-only relocations, resolved at start.
check_linker_flag(CXX "-Wl,-z,relro,-z,now" QUILL_HAS_BIND_NOW)
if(QUILL_HAS_BIND_NOW)
    foreach(kind IN ITEMS EXE SHARED MODULE)
        set(CMAKE_${kind}_LINKER_FLAGS "-Wl,-z,relro,-z,now ${CMAKE_${kind}_LINKER_FLAGS}")
    endforeach()
endif()

# Fortify needs optimisation (glibc warns without it, as in Debug) and stands in the sanitizers' way, so it is
# defined in the optimised standard build types only. Flags that define it already keep their own level (a second
# definition would only be warned of). QUILL_FORTIFIED tells the hardening test whether to expect it.
string(TOUPPER "${CMAKE_BUILD_TYPE}" type)
if("${CMAKE_C_FLAGS} ${CMAKE_CXX_FLAGS} ${CMAKE_CXX_FLAGS_${type}}" MATCHES "_FORTIFY_SOURCE")
    set(QUILL_FORTIFIED 1)
else()
    set(QUILL_FORTIFIED $<CONFIG:Release,RelWithDebInfo,MinSizeRel>)
    add_compile_definitions($<${QUILL_FORTIFIED}:_FORTIFY_SOURCE=2>)
endif()
