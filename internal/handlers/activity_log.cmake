# The activity-log routes: browsing the entries and reverting a change.
add_library(activity_log_handler ${CMAKE_CURRENT_LIST_DIR}/router/activity_log/activity_log.cpp)
target_link_libraries(activity_log_handler PUBLIC helpers router response binding datatable activity_log_usecase
                      resource_handlers)
