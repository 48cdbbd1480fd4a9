# The Windows build's libraries, from the prefix that scripts/windows_deps.sh
# prints (-DCASESCREEN_WINDOWS_DEPS=<prefix>). Defines the same target names as
# the Linux build's pkg-config and package lookups, so the service's targets link
# the same way on both. Everything is static except the HTTP server library,
# which is a DLL to be shipped beside the program (CASESCREEN_MHD_DLL).
#
# The libraries' own pkg-config files leave out the Windows system libraries and
# the defines a static link needs; both are given here.

if(NOT CASESCREEN_WINDOWS_DEPS)
  message(FATAL_ERROR "Set CASESCREEN_WINDOWS_DEPS to the prefix printed by scripts/windows_deps.sh")
endif()
set(_deps "${CASESCREEN_WINDOWS_DEPS}")
if(NOT EXISTS "${_deps}/.complete")
  message(FATAL_ERROR "${_deps} is not a complete dependency prefix; run scripts/windows_deps.sh")
endif()

# name, library file under lib/, link dependencies, compile definitions
function(casescreen_static_dep name file deps defs)
  if(NOT EXISTS "${_deps}/lib/${file}")
    message(FATAL_ERROR "missing ${_deps}/lib/${file}")
  endif()
  add_library(${name} STATIC IMPORTED GLOBAL)
  set_target_properties(${name} PROPERTIES
    IMPORTED_LOCATION "${_deps}/lib/${file}"
    INTERFACE_INCLUDE_DIRECTORIES "${_deps}/include"
    INTERFACE_LINK_LIBRARIES "${deps}"
    INTERFACE_COMPILE_DEFINITIONS "${defs}")
endfunction()

casescreen_static_dep(casescreen_deps::zlib libz.a "" "")
casescreen_static_dep(PkgConfig::PNG libpng16.a "casescreen_deps::zlib" "")
casescreen_static_dep(PkgConfig::JPEG libjpeg.a "" "")
casescreen_static_dep(PkgConfig::WEBP libwebp.a "" "")
casescreen_static_dep(PkgConfig::FREETYPE libfreetype.a "PkgConfig::PNG;casescreen_deps::zlib" "")
set_property(TARGET PkgConfig::FREETYPE APPEND PROPERTY INTERFACE_INCLUDE_DIRECTORIES "${_deps}/include/freetype2")
casescreen_static_dep(PkgConfig::LIBZIP libzip.a "casescreen_deps::zlib;bcrypt;advapi32" "ZIP_STATIC")
casescreen_static_dep(PkgConfig::SODIUM libsodium.a "advapi32" "SODIUM_STATIC")
casescreen_static_dep(PkgConfig::PUGIXML libpugixml.a "" "")
# Built without threads or TLS: the reporter runs its loop itself.
casescreen_static_dep(PkgConfig::MOSQUITTO libmosquitto_static.a "ws2_32" "LIBMOSQUITTO_STATIC")
casescreen_static_dep(PkgConfig::CURL libcurl.a
  "casescreen_deps::zlib;ws2_32;crypt32;bcrypt;secur32;advapi32;iphlpapi" "CURL_STATICLIB")

file(GLOB CASESCREEN_MHD_DLL "${_deps}/bin/libmicrohttpd-*.dll")
if(NOT CASESCREEN_MHD_DLL)
  message(FATAL_ERROR "no libmicrohttpd DLL in ${_deps}/bin")
endif()
add_library(PkgConfig::MHD SHARED IMPORTED GLOBAL)
set_target_properties(PkgConfig::MHD PROPERTIES
  IMPORTED_LOCATION "${CASESCREEN_MHD_DLL}"
  IMPORTED_IMPLIB "${_deps}/lib/libmicrohttpd.dll.a"
  INTERFACE_INCLUDE_DIRECTORIES "${_deps}/include"
  INTERFACE_LINK_LIBRARIES "ws2_32")

# These install CMake package files; the toolchain's find root holds the prefix.
list(PREPEND CMAKE_PREFIX_PATH "${_deps}")
find_package(nlohmann_json 3.10 REQUIRED)
find_package(fmt REQUIRED)
find_package(spdlog REQUIRED)
find_package(Threads REQUIRED)

unset(_deps)
