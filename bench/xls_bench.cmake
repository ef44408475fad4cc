# Export and read rates of the .xls layer (xls_bench [rows] [folder]).
add_executable(xls_bench xls_bench.cpp)
target_link_libraries(xls_bench PRIVATE vxxls Qt6::Core vx_options)
set_target_properties(xls_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
