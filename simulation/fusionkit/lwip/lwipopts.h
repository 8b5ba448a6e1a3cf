#ifndef FUSIONKIT_LWIPOPTS_H
#define FUSIONKIT_LWIPOPTS_H
/* lwIP options of the TCP/IP kit stand-in. Each group names the kit need it
 * serves. */

#include "fusionkit_port.h"

/* Threads: lwIP runs its own tcpip thread with its timers; socket calls lock
 * the core directly. The core lock is the kit's global lock (os_critical):
 * recursive for its owner, released in full while its owner blocks. */
#define NO_SYS                          0
#define SYS_LIGHTWEIGHT_PROT            1
#define LWIP_TCPIP_CORE_LOCKING         1
#define LWIP_TCPIP_CORE_LOCKING_INPUT   1
#define LOCK_TCPIP_CORE()               fusionkit_core_lock()
#define UNLOCK_TCPIP_CORE()             fusionkit_core_unlock()
#define LWIP_ASSERT_CORE_LOCKED()       fusionkit_assert_core_locked(__FILE__, __LINE__)
#define TCPIP_MBOX_SIZE                 256
#define DEFAULT_RAW_RECVMBOX_SIZE       64
#define DEFAULT_UDP_RECVMBOX_SIZE       128
#define DEFAULT_TCP_RECVMBOX_SIZE       128
#define DEFAULT_ACCEPTMBOX_SIZE         64

/* A close on one thread wakes a call blocked on another. */
#define LWIP_NETCONN_FULLDUPLEX         1
#define LWIP_NETCONN_SEM_PER_THREAD     1
#define LWIP_NETCONN_THREAD_SEM_GET()   ((sys_sem_t*)fusionkit_thread_sem())
#define LWIP_NETCONN_THREAD_SEM_ALLOC()
#define LWIP_NETCONN_THREAD_SEM_FREE()

/* Memory from the C heap, so the sanitizers see every buffer. */
#define MEM_LIBC_MALLOC                 1
#define MEMP_MEM_MALLOC                 1
#define MEM_ALIGNMENT                   8
#define PBUF_POOL_SIZE                  512

/* Sockets: Linux socket headers (the kit translates only the family),
 * descriptors 1 to 1023. The socket array has one slot more, which the kit
 * keeps reserved: lwIP's socket allocation then fails cleanly (ENFILE) when
 * the 1023 others are in use, instead of handing out the last slot twice. */
#define LWIP_SOCKET                     1
#define LWIP_NETCONN                    1
#define LWIP_COMPAT_SOCKETS             0
#define LWIP_POSIX_SOCKETS_IO_NAMES     0
#define LWIP_SOCKET_EXTERNAL_HEADERS    1
#define LWIP_SOCKET_EXTERNAL_HEADER_SOCKETS_H "posix/sockets.h"
#define LWIP_SOCKET_EXTERNAL_HEADER_INET_H    "posix/inet.h"
#define LWIP_SOCKET_OFFSET              1
#define MEMP_NUM_NETCONN                1024
/* Group memberships of all sockets, per family: room for 20 on each of
 * the 512 sockets all bounded users together hold, and 6,144 more. */
#define LWIP_SOCKET_MAX_MEMBERSHIPS     16384
#define LWIP_SOCKET_SELECT              1
#define LWIP_SOCKET_POLL                1
#define LWIP_SO_RCVBUF                  1
#define LWIP_SO_SNDTIMEO                1
#define LWIP_SO_RCVTIMEO                1
#define LWIP_SO_LINGER                  1
#define SO_REUSE                        1
#define LWIP_TCP_KEEPALIVE              1
#define LWIP_FIONREAD_LINUXMODE         0
#define RECV_BUFSIZE_DEFAULT            65535
#define LWIP_NETIF_API                  1

/* Protocols: IPv4, IPv6 with seven addresses per interface, multicast
 * membership (IGMP, MLD), raw sockets, loopback. */
#define LWIP_IPV4                       1
#define LWIP_IPV6                       1
#define LWIP_IPV6_NUM_ADDRESSES         7
#define LWIP_IPV6_MLD                   1
#define LWIP_IPV6_AUTOCONFIG            1
#define LWIP_IPV6_DUP_DETECT_ATTEMPTS   1
#define LWIP_IPV6_FRAG                  1
#define LWIP_IGMP                       1
#define LWIP_RAW                        1
#define LWIP_UDP                        1
#define LWIP_TCP                        1
#define LWIP_HAVE_LOOPIF                1
#define LWIP_NETIF_LOOPBACK             1
#define LWIP_LOOPBACK_MAX_PBUFS         0
#define IP_REASSEMBLY                   1
#define IP_FRAG                         1
/* Fragments held for reassembly, of all datagrams together: the largest
 * datagram (65,535 bytes) comes in 45 fragments at an MTU of 1500 and in 54
 * at IPv6's minimum of 1280; room for several such at once. */
#define IP_REASS_MAX_PBUFS              256
/* TCP: a send buffer of 96 segments (window scaling): a frame round trip
 * through the board, its TAP relay and the host takes hundreds of
 * microseconds on a busy machine, and what is in flight must cover it for a
 * bulk send to fill the link. The receive window stays at 44 segments, below
 * the unscaled maximum and well within a socket's receive mailbox (128
 * entries, a segment each). */
#define TCP_MSS                         1460
#define LWIP_WND_SCALE                  1
#define TCP_RCV_SCALE                   2
#define TCP_WND                         (44 * TCP_MSS)
#define TCP_SND_BUF                     (96 * TCP_MSS)
#define TCP_SND_QUEUELEN                (4 * TCP_SND_BUF / TCP_MSS)
/* A socket reads writable again once a third of the send buffer is free.
 * lwIP compares the mark with its free space cut to 16 bits, so the mark
 * must stay below 65535 (the default, half the buffer, never would be). */
#define TCP_SNDLOWAT                    (TCP_SND_BUF / 3)
#define TCP_LISTEN_BACKLOG              1
/* Initial sequence numbers no sender off the path can guess. */
#define LWIP_HOOK_TCP_ISN(local_ip, local_port, remote_ip, remote_port) \
  fusionkit_tcp_isn((local_ip), (local_port), (remote_ip), (remote_port))
/* Slot 0 of a TCP pcb's extension holds the time of its last answer to an
 * unacceptable data-less segment (the mended tcp_in.c, lwip.cmake); slot 1
 * the owner its connection is charged to (KitLeftovers.cpp); slot 2 the time
 * an orphan began waiting on its peer (KitOrphans.cpp). */
#define LWIP_TCP_PCB_NUM_EXT_ARGS       3
#define LWIP_ETHERNET                   1
#define LWIP_ARP                        1
/* Neighbour tables (ARP table, IPv6 neighbour and destination caches):
 * 256 entries each, many times the nodes of an in-vehicle link, where a
 * lookup that misses a full table (lwIP scans it) stays within about 1-3 us
 * (at Linux's 1,024, about 2-8 us: each frame of a flood of new senders
 * pays one). The steady path to a peer hits a cached index. A neighbour
 * entry answered or used within the minimum age is never pushed out for a
 * new one (the mended etharp.c and nd6.c, lwip.cmake): a new one then is
 * not made. */
#define ARP_TABLE_SIZE                  256
#define LWIP_ND6_NUM_NEIGHBORS          256
#define LWIP_ND6_NUM_DESTINATIONS       256
#define KEL_NEIGHBOUR_MIN_AGE_MS        5000
/* Packets queued for one IPv6 neighbour while it is asked (Linux's
 * unres_qlen); the oldest gives way (the mended nd6.c, lwip.cmake). */
#define KEL_ND6_QUEUE_LENGTH            101
/* Two bytes ahead of each Ethernet frame in its buffer put the IP header,
 * and what lwIP keeps in it while reassembling, on an aligned address; the
 * kit's devices never see them. */
#define ETH_PAD_SIZE                    2

/* Interfaces of the network binding: resolver (DNS), auto-IP, static ARP
 * entries, 802.1Q hooks, two client words per interface, status and link
 * callbacks. */
#define LWIP_DNS                        1
#define DNS_MAX_SERVERS                 2
#define LWIP_AUTOIP                     1
#define LWIP_DHCP_AUTOIP_COOP           0
#define ETHARP_SUPPORT_STATIC_ENTRIES   1
#define ETHARP_SUPPORT_VLAN             1
#define LWIP_HOOK_VLAN_CHECK(netif, eth_hdr, vlan_hdr) fusionkit_vlan_check((netif), (eth_hdr), (vlan_hdr))
#define LWIP_HOOK_VLAN_SET(netif, p, src, dst, eth_type) fusionkit_vlan_set((netif), (p), (src), (dst), (eth_type))
#define LWIP_NUM_NETIF_CLIENT_DATA      2
#define LWIP_NETIF_STATUS_CALLBACK      1
#define LWIP_NETIF_LINK_CALLBACK        1
#define LWIP_NETIF_EXT_STATUS_CALLBACK  1

/* The kit's static routes: a route per destination prefix with its own
 * gateway, beside lwIP's one gateway per interface. */
#define LWIP_HOOK_IP4_ROUTE(dest)                 fusionkit_ip4_route((dest))
#define LWIP_HOOK_ETHARP_GET_GW(netif, dest)      fusionkit_ip4_gateway((netif), (dest))
#define LWIP_HOOK_IP6_ROUTE(src, dest)            fusionkit_ip6_route((src), (dest))
#define LWIP_HOOK_ND6_GET_GW(netif, dest)         fusionkit_ip6_gateway((netif), (dest))
#define LWIP_NETIF_HOSTNAME             0

/* Kit services: random numbers and diagnostics. */
#define LWIP_RAND()                     ((u32_t)FusionRandom())
#define LWIP_STATS                      0
#define LWIP_STATS_DISPLAY              0

#endif /* FUSIONKIT_LWIPOPTS_H */
