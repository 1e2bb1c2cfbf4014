# The activity-log routes through the real binary.
add_unit_test(activity_log_e2e_test ${CMAKE_CURRENT_LIST_DIR}/activity_log_test.cpp LIBS test_support redis_test_server)
