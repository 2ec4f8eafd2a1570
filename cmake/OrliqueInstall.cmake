# What `cmake --install` puts where a Linux desktop finds it:
#   bin/                              Orlique, Stowell, Permora
#   lib/orlique/                      our shared libraries (private to the programs: the programs'
#                                     RPATH names the folder relative to themselves)
#   share/orlique/                    the install folder: the pack folder "VolumeManager" with the
#                                     sample packs and their index, the converter's "param" folder
#                                     and the user guide
#   share/applications/orlique.desktop, share/icons/hicolor/<n>x<n>/apps/orlique.png
# The installed program finds its install folder from its own place (platform/program_folders.h),
# so the tree can be moved as a whole.

get_property(orlique_libraries GLOBAL PROPERTY ORLIQUE_SHARED_LIBRARIES)
file(RELATIVE_PATH orlique_libs_from_bin ${CMAKE_INSTALL_FULL_BINDIR}
     ${CMAKE_INSTALL_PREFIX}/${ORLIQUE_INSTALL_LIBDIR})

set(orlique_programs)
foreach(program Orlique Stowell Permora)
  if(TARGET ${program})
    list(APPEND orlique_programs ${program})
  endif()
endforeach()
set_target_properties(${orlique_programs} PROPERTIES INSTALL_RPATH "$ORIGIN/${orlique_libs_from_bin}")
set_target_properties(${orlique_libraries} PROPERTIES INSTALL_RPATH "$ORIGIN")
install(TARGETS ${orlique_programs} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS ${orlique_libraries} LIBRARY DESTINATION ${ORLIQUE_INSTALL_LIBDIR})

install(DIRECTORY ${TILEWRIGHT_PARAM_DIR}/ DESTINATION ${ORLIQUE_INSTALL_DATADIR}/param)
install(FILES ${CMAKE_SOURCE_DIR}/app/help/Orlique2.html DESTINATION ${ORLIQUE_INSTALL_DATADIR})

# The sample packs as the build made them, with their index, which names each pack by its file
# name and so holds wherever the tree is installed or moved to.
get_target_property(orlique_program_folder Orlique BINARY_DIR)
install(DIRECTORY ${orlique_program_folder}/VolumeManager/ DESTINATION ${ORLIQUE_INSTALL_DATADIR}/VolumeManager
        FILES_MATCHING PATTERN "*.mf" PATTERN "*.if" PATTERN "*.ff" PATTERN "Voyelle.idx")

# The desktop entry starts the installed program by its full path.
install(CODE "
  file(READ \"${CMAKE_SOURCE_DIR}/app/install/orlique.desktop.in\" entry)
  string(REPLACE \"@ORLIQUE_DESKTOP_EXEC@\" \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/Orlique\" entry \"\${entry}\")
  file(WRITE \"${CMAKE_BINARY_DIR}/install/orlique.desktop\" \"\${entry}\")
  file(INSTALL \"${CMAKE_BINARY_DIR}/install/orlique.desktop\"
       DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}/applications\")
")
install(DIRECTORY ${CMAKE_BINARY_DIR}/install/icons/ DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor)

# The install into a temporary prefix, and the installed program started there on its sample pack.
if(ORLIQUE_BUILD_TESTS)
  find_program(DBUS_RUN_SESSION dbus-run-session)
  find_program(GDBUS gdbus)
  if(DBUS_RUN_SESSION AND GDBUS)
    orlique_add_command_test(installed_program LIMIT 300
      COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/tests/installed_program_test.sh ${CMAKE_BINARY_DIR}
      ENVIRONMENT CMAKE=${CMAKE_COMMAND} TZ=JST-9)
  endif()
endif()
