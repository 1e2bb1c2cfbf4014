# The master-data resources over the shared use-case machinery.
add_library(resource_usecases
  ${CMAKE_CURRENT_LIST_DIR}/resource.cpp
  ${CMAKE_CURRENT_LIST_DIR}/references.cpp
  ${CMAKE_CURRENT_LIST_DIR}/province.cpp
  ${CMAKE_CURRENT_LIST_DIR}/city.cpp
  ${CMAKE_CURRENT_LIST_DIR}/district.cpp
  ${CMAKE_CURRENT_LIST_DIR}/subdistrict.cpp
  ${CMAKE_CURRENT_LIST_DIR}/postal_code.cpp
  ${CMAKE_CURRENT_LIST_DIR}/moda.cpp
  ${CMAKE_CURRENT_LIST_DIR}/package_type.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cost_component.cpp
  ${CMAKE_CURRENT_LIST_DIR}/basic_pricing.cpp)
target_link_libraries(resource_usecases PUBLIC helpers database domain sql datatable activity_log_usecase json_encoder)

add_unit_test(resource_usecases_test
  ${CMAKE_CURRENT_LIST_DIR}/resource_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/resource_create_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/resource_delete_test.cpp
  LIBS resource_usecases test_support)
