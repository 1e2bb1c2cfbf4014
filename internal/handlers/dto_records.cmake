# The request records bound and validated as the handlers bind them.
add_unit_test(dto_records_test ${CMAKE_CURRENT_LIST_DIR}/dto/basic_pricing_test.cpp LIBS binding)
