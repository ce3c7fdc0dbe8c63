# The unit tests the Windows cross build runs under Wine, besides the
# protocol's: one program a library, one ctest test a program (see each
# folder's list). The lab tests, the window's and the scripts' are Linux's.
add_subdirectory(${CMAKE_CURRENT_LIST_DIR}/transport ${PROJECT_BINARY_DIR}/tests/transport)
add_subdirectory(${CMAKE_CURRENT_LIST_DIR}/cli ${PROJECT_BINARY_DIR}/tests/cli)
add_subdirectory(${CMAKE_CURRENT_LIST_DIR}/sim ${PROJECT_BINARY_DIR}/tests/sim)
