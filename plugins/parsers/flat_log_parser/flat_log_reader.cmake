# The Qt-free reader of version-3 logs and the C++ of their schema, compiled by
# flatc at build time. Included by the plug-in's folder and, in builds without
# Qt, by the fuzz targets.
include_guard(GLOBAL)

set(FLAT_LOG_SCHEMA_DIR ${CMAKE_BINARY_DIR}/generated/flat_log_parser)
add_custom_command(
  OUTPUT ${FLAT_LOG_SCHEMA_DIR}/flat_log_generated.h
  COMMAND flatbuffers::flatc --cpp --scoped-enums -o ${FLAT_LOG_SCHEMA_DIR} ${CMAKE_CURRENT_LIST_DIR}/flat_log.fbs
  DEPENDS ${CMAKE_CURRENT_LIST_DIR}/flat_log.fbs flatbuffers::flatc
  COMMENT "Compiling the log schema flat_log.fbs"
  VERBATIM)
add_custom_target(flat_log_schema_cpp DEPENDS ${FLAT_LOG_SCHEMA_DIR}/flat_log_generated.h)

# The schema's C++ for every reader and writer of the format.
add_library(flat_log_schema INTERFACE)
add_dependencies(flat_log_schema flat_log_schema_cpp)
target_include_directories(flat_log_schema INTERFACE ${FLAT_LOG_SCHEMA_DIR})
target_link_libraries(flat_log_schema INTERFACE flatbuffers::flatbuffers)

add_library(flat_log_reader STATIC ${CMAKE_CURRENT_LIST_DIR}/flat_log_reader.cpp)
target_include_directories(flat_log_reader PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(flat_log_reader PUBLIC virelle_base PRIVATE flat_log_schema)
set_target_properties(flat_log_reader PROPERTIES POSITION_INDEPENDENT_CODE ON AUTOMOC OFF)
