# The resource handlers over the shared handler machinery.
add_library(resource_handlers ${CMAKE_CURRENT_LIST_DIR}/router/caller.cpp ${CMAKE_CURRENT_LIST_DIR}/router/listing.cpp)
target_link_libraries(resource_handlers PUBLIC helpers router response binding datatable resource_usecases)

add_unit_test(resource_records_test ${CMAKE_CURRENT_LIST_DIR}/dto/record_test.cpp LIBS resource_handlers)
add_unit_test(error_status_test ${CMAKE_CURRENT_LIST_DIR}/router/error_status_test.cpp)
