# In the sanitizer build, every program starts with the LLVM that Mesa's software renderer
# loads later anyway, so that LLVM's thread-locals sit in the static thread-local block.
#
# Why: GCC 12's leak checker guesses where a dynamically loaded module's thread-local block
# begins. A block that the heap happens to place 16 bytes into a page is taken for one of
# glibc's own, and the checker reads a size and a start from the heap's chunk header in
# front of it; it then scans that made-up range and crashes at the program's exit
# ("Tracer caught signal 11", "LeakSanitizer has encountered a fatal error"). Where the
# block lands depends on every allocation before it, so the crash comes and goes with
# unrelated changes. Modules linked from the start have their thread-locals in the static
# block, which the checker reads right. Mesa's driver itself keeps its thread-locals there;
# of what it loads, only LLVM takes a dynamic block.
set(mesa_software_driver "/usr/lib/${CMAKE_LIBRARY_ARCHITECTURE}/dri/swrast_dri.so")
set(mesa_llvm "")
if(EXISTS "${mesa_software_driver}")
  execute_process(COMMAND ldd "${mesa_software_driver}" OUTPUT_VARIABLE driver_libraries)
  if(driver_libraries MATCHES "=> ([^ ]*libLLVM[^ ]*)")
    set(mesa_llvm "${CMAKE_MATCH_1}")
  endif()
endif()
if(mesa_llvm)
  string(APPEND CMAKE_EXE_LINKER_FLAGS " -Wl,--push-state,--no-as-needed ${mesa_llvm} -Wl,--pop-state")
else()
  message(STATUS "Mesa's software renderer or its LLVM not found: the leak checker may crash at exit")
endif()
