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

# A zero-length segment at RCV.NXT is acceptable while the receive window is
# closed. lwIP 2.1 answers it with an ACK instead, so two kit ends whose
# windows are both full (bulk data both ways over the loopback) answer each
# other's ACKs for ever inside one loopback poll, holding the core lock. The
# build compiles a copy of tcp_in.c with the test mended.
set(kel_lwip_tcp_in ${KEL_LWIP_DIR}/src/core/tcp_in.c)
file(READ ${kel_lwip_tcp_in} kel_lwip_text)
set(kel_lwip_from "if (!TCP_SEQ_BETWEEN(seqno, pcb->rcv_nxt, pcb->rcv_nxt + pcb->rcv_wnd - 1)) {\n      tcp_ack_now(pcb);")
set(kel_lwip_to "if ((pcb->rcv_wnd == 0) ? (seqno != pcb->rcv_nxt)\n        : !TCP_SEQ_BETWEEN(seqno, pcb->rcv_nxt, pcb->rcv_nxt + pcb->rcv_wnd - 1)) {\n      tcp_ack_now(pcb);")
string(FIND "${kel_lwip_text}" "${kel_lwip_from}" kel_lwip_at)
if(kel_lwip_at EQUAL -1)
  message(FATAL_ERROR "${kel_lwip_tcp_in}: the zero-length segment test to mend was not found")
endif()
string(REPLACE "${kel_lwip_from}" "${kel_lwip_to}" kel_lwip_text "${kel_lwip_text}")
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/lwip-mended/tcp_in.c.new "${kel_lwip_text}")
file(COPY_FILE ${CMAKE_CURRENT_BINARY_DIR}/lwip-mended/tcp_in.c.new ${CMAKE_CURRENT_BINARY_DIR}/lwip-mended/tcp_in.c
     ONLY_IF_DIFFERENT)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${kel_lwip_tcp_in})
list(REMOVE_ITEM kel_lwip_sources ${kel_lwip_tcp_in})
list(APPEND kel_lwip_sources ${CMAKE_CURRENT_BINARY_DIR}/lwip-mended/tcp_in.c)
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
