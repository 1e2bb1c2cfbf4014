# The activity log: change recording with the capture of the rows a delete
# takes with it, the reads of the entries, and the revert of a recorded change.
add_library(activity_log_usecase
  ${CMAKE_CURRENT_LIST_DIR}/activity_log.cpp
  ${CMAKE_CURRENT_LIST_DIR}/activity_log_response.cpp
  ${CMAKE_CURRENT_LIST_DIR}/activity_log_revert.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cascade.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cascade_group_json.cpp)
target_link_libraries(activity_log_usecase PUBLIC helpers database domain sql json_encoder logger binding datatable)

add_unit_test(activity_log_usecase_test
  ${CMAKE_CURRENT_LIST_DIR}/activity_log_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cascade_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cascade_group_json_test.cpp
  LIBS activity_log_usecase test_support)

add_unit_test(activity_log_reply_test
  ${CMAKE_CURRENT_LIST_DIR}/activity_log_response_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/activity_log_revert_test.cpp
  LIBS activity_log_usecase)
