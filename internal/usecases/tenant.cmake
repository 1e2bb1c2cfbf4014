# The tenant scoping rule (header only).
add_unit_test(tenant_test ${CMAKE_CURRENT_LIST_DIR}/tenant_test.cpp LIBS domain sql)
