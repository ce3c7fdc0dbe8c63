# What the Windows build hands out: the manifest in each program and
# build/windows/oxloconfig-<version>-windows-x64.zip with the programs (linked
# statically: no DLL beside them), a README and the Wireshark dissector.
enable_language(RC)
foreach(program IN ITEMS oxlo oxlo-sim)
  target_sources(${program} PRIVATE ${PROJECT_SOURCE_DIR}/packaging/windows/program.rc)
endforeach()
set_property(SOURCE ${PROJECT_SOURCE_DIR}/packaging/windows/program.rc APPEND PROPERTY
             OBJECT_DEPENDS ${PROJECT_SOURCE_DIR}/packaging/windows/oxlo.manifest)

set(oxlo_zip_name oxloconfig-${PROJECT_VERSION}-windows-x64)
set(oxlo_zip_stage ${PROJECT_BINARY_DIR}/zip/${oxlo_zip_name})
set(OXLO_VERSION ${PROJECT_VERSION})
configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/README.txt
               ${PROJECT_BINARY_DIR}/zip/README.txt @ONLY)
add_custom_command(
  OUTPUT ${PROJECT_BINARY_DIR}/${oxlo_zip_name}.zip
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${oxlo_zip_stage}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${oxlo_zip_stage}
  COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:oxlo> $<TARGET_FILE:oxlo-sim>
          ${PROJECT_BINARY_DIR}/zip/README.txt ${PROJECT_SOURCE_DIR}/tools/wireshark/oxlo.lua
          ${oxlo_zip_stage}
  COMMAND ${CMAKE_COMMAND} -E tar cf ${PROJECT_BINARY_DIR}/${oxlo_zip_name}.zip --format=zip
          ${oxlo_zip_name}
  WORKING_DIRECTORY ${PROJECT_BINARY_DIR}/zip
  DEPENDS oxlo oxlo-sim ${PROJECT_BINARY_DIR}/zip/README.txt
          ${PROJECT_SOURCE_DIR}/tools/wireshark/oxlo.lua
  COMMENT "Packing ${oxlo_zip_name}.zip"
  VERBATIM)
add_custom_target(windows_zip ALL DEPENDS ${PROJECT_BINARY_DIR}/${oxlo_zip_name}.zip)
