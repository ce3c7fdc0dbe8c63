# The unit tests the Windows cross build runs under Wine, besides the
# protocol's: one program a library, one ctest test a program (see each
# folder's list). The lab tests, the window's and the scripts' are Linux's.
add_subdirectory(${CMAKE_CURRENT_LIST_DIR}/transport ${PROJECT_BINARY_DIR}/tests/transport)
add_subdirectory(${CMAKE_CURRENT_LIST_DIR}/cli ${PROJECT_BINARY_DIR}/tests/cli)
add_subdirectory(${CMAKE_CURRENT_LIST_DIR}/sim ${PROJECT_BINARY_DIR}/tests/sim)
# Run on this machine, not under Wine: ctest itself runs in the empty network namespace.
add_test(NAME isolation.nothing_beyond_loopback
         COMMAND ${CMAKE_CURRENT_LIST_DIR}/nothing_beyond_loopback.sh)
set_tests_properties(isolation.nothing_beyond_loopback PROPERTIES LABELS unit SKIP_RETURN_CODE 77)
