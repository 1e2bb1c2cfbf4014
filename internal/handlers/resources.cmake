# The resource handlers over the shared handler machinery.
add_library(resource_handlers ${CMAKE_CURRENT_LIST_DIR}/router/caller.cpp)
target_link_libraries(resource_handlers PUBLIC helpers router response binding datatable resource_usecases)
