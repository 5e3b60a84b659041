# flat_log_generator: version-3 logs made by code (see flat_log_generator.h),
# for the tests and the benchmarks. Needs the schema target of the log parser.
include_guard(GLOBAL)

add_library(flat_log_generator STATIC ${CMAKE_CURRENT_LIST_DIR}/flat_log_generator.cpp)
target_include_directories(flat_log_generator PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(flat_log_generator PRIVATE flat_log_schema)
set_target_properties(flat_log_generator PROPERTIES AUTOMOC OFF)
