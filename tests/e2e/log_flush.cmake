# Buffered log lines are written out on the ways the process ends.
add_unit_test(log_flush_e2e_test ${CMAKE_CURRENT_LIST_DIR}/log_flush_test.cpp LIBS test_support redis_test_server)
