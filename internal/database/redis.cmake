# The Redis client registry; included from this folder's CMakeLists.txt.
add_library(redis_registry ${CMAKE_CURRENT_LIST_DIR}/redis.cpp)
target_include_directories(redis_registry PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(redis_registry PUBLIC redisclient config logger)

add_unit_test(redis_registry_test
  ${CMAKE_CURRENT_LIST_DIR}/redis_test.cpp
  LIBS redis_registry redis_test_server)
