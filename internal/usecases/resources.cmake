# The master-data resources over the shared use-case machinery.
add_library(resource_usecases
  ${CMAKE_CURRENT_LIST_DIR}/resource.cpp
  ${CMAKE_CURRENT_LIST_DIR}/province.cpp)
target_link_libraries(resource_usecases PUBLIC helpers domain sql datatable activity_log_usecase json_encoder)

add_unit_test(resource_usecases_test
  ${CMAKE_CURRENT_LIST_DIR}/resource_test.cpp
  LIBS resource_usecases test_support)
