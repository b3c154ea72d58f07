# Installation: the programs and libplexio.so side by side in one private
# folder (the program loads the HID library from its own directory), links to
# the programs in bin, Default.ini in the data folder, and the udev rule.
include(${CMAKE_CURRENT_LIST_DIR}/BuildTree.cmake)

set(BRIX_PRIVATE_DIR ${CMAKE_INSTALL_LIBDIR}/brix-dual-setup)

foreach(target brix-cli brix-sim plexio)
  if(TARGET ${target})
    install(TARGETS ${target}
            RUNTIME DESTINATION ${BRIX_PRIVATE_DIR}
            LIBRARY DESTINATION ${BRIX_PRIVATE_DIR})
  endif()
endforeach()

foreach(program brix-cli brix-sim)
  install(CODE "
    set(bindir \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
    file(MAKE_DIRECTORY \"\${bindir}\")
    file(CREATE_LINK \"../${BRIX_PRIVATE_DIR}/${program}\" \"\${bindir}/${program}\" SYMBOLIC)
  ")
endforeach()

install(FILES ${CMAKE_SOURCE_DIR}/data/Default.ini
        DESTINATION ${CMAKE_INSTALL_DATADIR}/brix-dual-setup OPTIONAL)
install(FILES ${CMAKE_SOURCE_DIR}/data/udev/70-brix.rules
        DESTINATION ${CMAKE_INSTALL_PREFIX}/lib/udev/rules.d)

set(CPACK_PACKAGE_NAME brix-dual-setup)
set(CPACK_PACKAGE_VENDOR "Brix Dual Setup developers")
set(CPACK_PACKAGE_CONTACT "Brix Dual Setup developers <dev@brix-dual-setup.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Configuration tool for the Brix7 contactless card reader")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_GENERATOR DEB)
include(CPack)
