# lwIP from Debian's source package, fetched by scripts/setup-deps into
# .cache/lwip, built as a static position-independent library with the kit
# stand-in's options (lwip/lwipopts.h). lwIP's netdb.c is left out: the
# resolver is the kit's.
set(KEL_LWIP_DIR ${CMAKE_SOURCE_DIR}/.cache/lwip/current CACHE PATH
    "Unpacked lwIP source package (scripts/setup-deps fetches it)")
if(NOT EXISTS ${KEL_LWIP_DIR}/src/core/init.c OR NOT EXISTS ${KEL_LWIP_DIR}/port/sys_arch.c)
  message(FATAL_ERROR "lwIP source not found in ${KEL_LWIP_DIR}: run scripts/setup-deps "
                      "(it fetches Debian's lwip source package), or set KEL_LWIP_DIR")
endif()

file(GLOB kel_lwip_sources
     ${KEL_LWIP_DIR}/src/core/*.c
     ${KEL_LWIP_DIR}/src/core/ipv4/*.c
     ${KEL_LWIP_DIR}/src/core/ipv6/*.c
     ${KEL_LWIP_DIR}/src/api/*.c)
list(FILTER kel_lwip_sources EXCLUDE REGEX "/netdb\\.c$")
list(APPEND kel_lwip_sources ${KEL_LWIP_DIR}/src/netif/ethernet.c ${KEL_LWIP_DIR}/port/sys_arch.c)

add_library(kel_lwip STATIC ${kel_lwip_sources})
target_include_directories(kel_lwip SYSTEM PUBLIC
  ${CMAKE_CURRENT_SOURCE_DIR}/lwip
  ${KEL_LWIP_DIR}/src/include
  ${KEL_LWIP_DIR}/port/include)
# Third-party code: its own warnings are not ours to fix.
target_compile_options(kel_lwip PRIVATE -w)
# The port's blocking waits are wrapped by the kit lock (KitLock.cpp), which
# releases the lock while its owner waits.
set_source_files_properties(${KEL_LWIP_DIR}/port/sys_arch.c PROPERTIES COMPILE_DEFINITIONS
  "sys_arch_sem_wait=lwip_port_sem_wait;sys_arch_mbox_fetch=lwip_port_mbox_fetch")
set_target_properties(kel_lwip PROPERTIES C_VISIBILITY_PRESET hidden)
target_link_libraries(kel_lwip PUBLIC Threads::Threads)
target_link_libraries(kel_lwip PUBLIC kel_tcpip_port)
