# cmake -DMODULE=<path to the VST3 .so> -P CheckModuleExports.cmake
# Fails unless the module's dynamic symbol table defines GetPluginFactory, ModuleEntry and ModuleExit.
if(NOT DEFINED MODULE OR NOT EXISTS "${MODULE}")
    message(FATAL_ERROR "VST3 module not found: '${MODULE}'")
endif()

find_program(NM_PROGRAM nm REQUIRED)
execute_process(COMMAND "${NM_PROGRAM}" -D --defined-only "${MODULE}"
    OUTPUT_VARIABLE symbols RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "nm -D failed on ${MODULE}")
endif()

foreach(symbol GetPluginFactory ModuleEntry ModuleExit)
    if(NOT symbols MATCHES "[ \t]T ${symbol}\n")
        message(FATAL_ERROR "${MODULE} does not export ${symbol}")
    endif()
    message(STATUS "exported: ${symbol}")
endforeach()
