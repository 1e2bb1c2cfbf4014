# The guard of the protected routes.
add_library(middleware_auth
  ${CMAKE_CURRENT_LIST_DIR}/auth.cpp
  ${CMAKE_CURRENT_LIST_DIR}/login_key.cpp
  ${CMAKE_CURRENT_LIST_DIR}/request_token.cpp)
target_link_libraries(middleware_auth PUBLIC helpers router PRIVATE response redisclient config jwt memo nlohmann_json::nlohmann_json)

add_unit_test(middleware_auth_test
  ${CMAKE_CURRENT_LIST_DIR}/request_token_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/login_key_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/auth_test.cpp
  LIBS middleware_auth auth_handler helpers response sql redisclient redis_test_server jwt)
