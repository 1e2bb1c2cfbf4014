# Change recording in the activity log, with the capture of the rows a delete
# takes with it.
add_library(activity_log_usecase
  ${CMAKE_CURRENT_LIST_DIR}/activity_log.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cascade.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cascade_group_json.cpp)
target_link_libraries(activity_log_usecase PUBLIC helpers database domain sql json_encoder logger)

add_unit_test(activity_log_usecase_test
  ${CMAKE_CURRENT_LIST_DIR}/activity_log_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cascade_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cascade_group_json_test.cpp
  LIBS activity_log_usecase test_support)
