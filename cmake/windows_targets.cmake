# The service's Windows programs (included by the top-level CMakeLists in the
# cross build): the shared sources with the Windows platform code, the program,
# the initial-password helper and the test helper that talks to the host windows.
add_compile_definitions(UNICODE _UNICODE NOMINMAX WIN32_LEAN_AND_MEAN _WIN32_WINNT=0x0601)

add_executable(casescreen-initpw tools/initpw/initpw.cpp)
target_link_libraries(casescreen-initpw PRIVATE PkgConfig::SODIUM nlohmann_json::nlohmann_json shell32)

add_executable(host_message tools/windows_smoke/host_message.cpp)

if(NOT CASESCREEN_WINDOWS_SERVICE)
  return()
endif()

file(GLOB_RECURSE WIN_CORE_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/*.cpp)
list(FILTER WIN_CORE_SOURCES EXCLUDE REGEX "/src/main\\.cpp$")
list(FILTER WIN_CORE_SOURCES EXCLUDE REGEX "/src/platform/linux/")
add_library(casescreen_core STATIC ${WIN_CORE_SOURCES})
target_include_directories(casescreen_core PUBLIC ${CMAKE_SOURCE_DIR}/src)
target_precompile_headers(casescreen_core PRIVATE <nlohmann/json.hpp> <string> <vector> <map> <memory> <mutex>
  <filesystem> <functional>)
target_link_libraries(casescreen_core PUBLIC
  PkgConfig::MHD PkgConfig::CURL PkgConfig::LIBZIP PkgConfig::PNG PkgConfig::JPEG PkgConfig::FREETYPE
  PkgConfig::SODIUM nlohmann_json::nlohmann_json fmt::fmt spdlog::spdlog Threads::Threads
  setupapi shell32 user32 gdi32 advapi32)

add_executable(casescreen src/main.cpp)
target_link_libraries(casescreen PRIVATE casescreen_core)
