# Installation beyond the program and the resource tree: links to Debian's SMART
# and GPU tools, the systemd unit, the udev rule, the initial password; and the
# Debian package (cpack -G DEB) with its maintainer scripts.

set(CASESCREEN_DEB_PREFIX /usr)

install(PROGRAMS ${CMAKE_CURRENT_LIST_DIR}/initial_password.sh ${CMAKE_CURRENT_LIST_DIR}/service_user.sh
        DESTINATION share/casescreen)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/60-casescreen.rules DESTINATION lib/udev/rules.d)
install(FILES ${CMAKE_SOURCE_DIR}/README.md DESTINATION share/doc/casescreen)
install(CODE "set(CASESCREEN_UNIT_TEMPLATE \"${CMAKE_CURRENT_LIST_DIR}/casescreen.service.in\")")
install(CODE [[
  set(root "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
  # Installed for the package (cpack stages it under _CPack_Packages): the
  # programs will run from the package's own prefix, and no password is made.
  set(run_prefix "${CMAKE_INSTALL_PREFIX}")
  set(packaging FALSE)
  if(root MATCHES "/_CPack_Packages/")
    set(packaging TRUE)
    string(REGEX REPLACE "^.*/_CPack_Packages/[^/]+/[^/]+/[^/]+" "" run_prefix "${root}")
  endif()
  message(STATUS "casescreen: root ${root}, programs in ${run_prefix}, package ${packaging}")

  # The collector runs the SMART tool and the Intel GPU tool from the resource tree.
  file(MAKE_DIRECTORY "${root}/share/casescreen/bin/linux" "${root}/share/casescreen/intel")
  file(CREATE_LINK /usr/sbin/smartctl "${root}/share/casescreen/bin/linux/smartctl" SYMBOLIC)
  file(CREATE_LINK /usr/bin/intel_gpu_top "${root}/share/casescreen/intel/intel_gpu_top" SYMBOLIC)

  file(READ "${CASESCREEN_UNIT_TEMPLATE}" unit)
  string(REPLACE "{{prefix}}" "${run_prefix}" unit "${unit}")
  file(WRITE "${root}/lib/systemd/system/casescreen.service" "${unit}")

  if(packaging)
    # The package's postinst makes the password in the data directory.
    file(CREATE_LINK /var/lib/casescreen/install.json "${root}/share/casescreen/install.json" SYMBOLIC)
  else()
    execute_process(COMMAND sh "${root}/share/casescreen/initial_password.sh" "${root}/share/casescreen/install.json")
    # The unit runs the program as casescreen, which this install does not make.
    message(STATUS "casescreen: before starting the unit, make its user: "
                   "sudo sh ${run_prefix}/share/casescreen/service_user.sh /var/lib/casescreen ${run_prefix}/share/casescreen/install.json")
  endif()
]])

foreach(script postinst prerm postrm)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/debian/${script}.in ${CMAKE_BINARY_DIR}/debian/${script} @ONLY
                 FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
endforeach()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME casescreen)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "casescreen developers <casescreen@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Drives the colour screen of a small PC's case, with telemetry and a web admin")
set(CPACK_PACKAGE_DESCRIPTION
    "Shows rotating panels of live machine values (CPU, GPU, memory, network, disks) on the 960x376 USB screen built into the case, and serves a web admin on port 5123 with a panel editor.")
set(CPACK_PACKAGING_INSTALL_PREFIX ${CASESCREEN_DEB_PREFIX})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_STRIP_FILES TRUE)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "smartmontools, passwd")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "intel-gpu-tools, lm-sensors")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${CMAKE_BINARY_DIR}/debian/postinst ${CMAKE_BINARY_DIR}/debian/prerm ${CMAKE_BINARY_DIR}/debian/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)
include(CPack)
