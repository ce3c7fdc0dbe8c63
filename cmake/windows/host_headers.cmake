# The header-only packages of the build machine (nlohmann-json, CLI11) for
# the Windows cross build. Their config files name /usr/include, which also
# holds the build machine's C library headers; on a Windows compile line
# those would shadow MinGW's own. So they get a prefix of their own in the
# build tree: a link to each package's header folder and a copy of its config
# files, which find the headers relative to where they lie.
set(oxlo_host_headers ${PROJECT_BINARY_DIR}/host-headers)
foreach(package_and_headers IN ITEMS nlohmann_json:nlohmann CLI11:CLI)
  string(REPLACE ":" ";" package_and_headers ${package_and_headers})
  list(GET package_and_headers 0 package)
  list(GET package_and_headers 1 headers)
  file(MAKE_DIRECTORY ${oxlo_host_headers}/include ${oxlo_host_headers}/share/cmake)
  file(CREATE_LINK /usr/include/${headers} ${oxlo_host_headers}/include/${headers} SYMBOLIC)
  file(COPY /usr/share/cmake/${package} DESTINATION ${oxlo_host_headers}/share/cmake)
endforeach()
list(APPEND CMAKE_FIND_ROOT_PATH ${oxlo_host_headers})
