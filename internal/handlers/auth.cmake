# POST /login and POST /logout.
add_library(auth_handler
  ${CMAKE_CURRENT_LIST_DIR}/router/auth/auth.cpp
  ${CMAKE_CURRENT_LIST_DIR}/router/auth/cookie_attributes.cpp)
target_link_libraries(auth_handler PUBLIC helpers router config PRIVATE middleware_auth auth_usecase binding response)

add_unit_test(auth_handler_test
  ${CMAKE_CURRENT_LIST_DIR}/router/auth/auth_test.cpp
  LIBS auth_handler helpers sql redisclient redis_test_server)
