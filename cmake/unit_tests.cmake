# A unit test program's tests, each its own ctest test; under an emulator
# (the Windows build under Wine) each start costs seconds, so one test runs
# them all.
function(oxlo_unit_tests target labels)
  if(CMAKE_CROSSCOMPILING)
    add_test(NAME ${target} COMMAND ${target} --gtest_brief=1)
    set_tests_properties(${target} PROPERTIES LABELS "${labels}" TIMEOUT 900)
  else()
    gtest_discover_tests(${target} PROPERTIES LABELS "${labels}" DISCOVERY_TIMEOUT 60)
  endif()
endfunction()
