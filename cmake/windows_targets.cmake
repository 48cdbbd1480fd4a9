# The Windows build's helper programs (included by the top-level CMakeLists in
# the cross build): the initial-password helper the installer runs, and the
# test helper that sends the service's host windows their messages.
add_executable(casescreen-initpw tools/initpw/initpw.cpp)
target_compile_definitions(casescreen-initpw PRIVATE UNICODE _UNICODE NOMINMAX WIN32_LEAN_AND_MEAN)
target_link_libraries(casescreen-initpw PRIVATE PkgConfig::SODIUM nlohmann_json::nlohmann_json shell32)

add_executable(host_message tools/windows_smoke/host_message.cpp)
target_compile_definitions(host_message PRIVATE UNICODE _UNICODE)
