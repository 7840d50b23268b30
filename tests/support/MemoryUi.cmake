# The operator seam kept in memory: what the tests, the benchmarks and the fuzz targets run the
# handlers against. Not part of the shipping core.
add_library(ordevan_memoryui STATIC ${CMAKE_CURRENT_LIST_DIR}/MemoryUi.cpp)
target_include_directories(ordevan_memoryui PUBLIC ${CMAKE_CURRENT_LIST_DIR}/..)
target_link_libraries(ordevan_memoryui PUBLIC ordevan_core)
