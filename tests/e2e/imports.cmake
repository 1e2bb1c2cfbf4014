# The import endpoints through the real binary.
add_unit_test(imports_e2e_test ${CMAKE_CURRENT_LIST_DIR}/imports_test.cpp LIBS test_support redis_test_server redisclient)
