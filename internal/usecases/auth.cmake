# Login: users by e-mail and password, tokens and login records.
add_library(auth_usecase ${CMAKE_CURRENT_LIST_DIR}/auth.cpp)
target_link_libraries(auth_usecase PUBLIC helpers PRIVATE jwt redisclient sql domain config)

add_unit_test(auth_usecase_test
  ${CMAKE_CURRENT_LIST_DIR}/auth_test.cpp
  LIBS auth_usecase helpers sql redisclient redis_test_server)
