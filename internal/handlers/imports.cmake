# The import endpoints of the area resources.
add_library(import_handlers ${CMAKE_CURRENT_LIST_DIR}/dto/import.cpp ${CMAKE_CURRENT_LIST_DIR}/router/import_stores.cpp)
target_link_libraries(import_handlers PUBLIC resource_handlers importer multipart area_importers)
