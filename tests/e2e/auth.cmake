# Login, the guard and logout through the real binary.
add_unit_test(auth_e2e_test ${CMAKE_CURRENT_LIST_DIR}/auth_test.cpp LIBS test_support helpers)
