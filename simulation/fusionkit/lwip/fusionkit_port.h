#ifndef FUSIONKIT_PORT_H
#define FUSIONKIT_PORT_H
/* What lwIP's options of the kit stand-in call in the kit core. */

#ifdef __cplusplus
extern "C" {
#endif

struct netif;
struct pbuf;
struct eth_hdr;
struct eth_vlan_hdr;
struct eth_addr;
struct ip4_addr;
struct ip6_addr;

/* The kit's global lock as lwIP's core lock. */
void fusionkit_core_lock(void);
void fusionkit_core_unlock(void);
void fusionkit_assert_core_locked(const char* file, int line);

/* The calling thread's semaphore for blocking netconn calls. */
void* fusionkit_thread_sem(void);

/* 802.1Q: whether a tagged frame is taken, and the tag of an outgoing one. */
int fusionkit_vlan_check(struct netif* netif, const struct eth_hdr* ethhdr,
                         const struct eth_vlan_hdr* vlanhdr);
int fusionkit_vlan_set(struct netif* netif, struct pbuf* p, const struct eth_addr* src,
                       const struct eth_addr* dst, unsigned short eth_type);

/* ARP or neighbour discovery gave up on an address (no answer to its
 * requests). */
void fusionkit_arp_failed(struct netif* netif, const struct ip4_addr* address);
void fusionkit_nd6_failed(struct netif* netif, const struct ip6_addr* address);

/* ICMPv6 "packet too big": whether the packet it quotes (p at the ICMPv6
 * header) is one of ours from a connection or socket still there, and the
 * path MTU to keep given the one reported and the current one. */
int fusionkit_too_big_quotes_ours(const struct pbuf* p, const struct netif* inp);
unsigned short fusionkit_path_mtu(unsigned int reported, unsigned short current);

/* Whether a listener takes a new connection request (it may give up its
 * oldest half-open connection for it). */
struct tcp_pcb_listen;
int fusionkit_listen_admit(struct tcp_pcb_listen* listener);
/* Whether a segment at a listener is the ACK or a repeated SYN of a
 * half-open connection that gave way there; then `revived` is that connection,
 * back among the active ones, or null when the segment is dropped (the
 * backlog is full). */
struct tcp_pcb;
int fusionkit_listen_revive(struct tcp_pcb_listen* listener, unsigned char flags, unsigned int seqno,
                            unsigned int ackno, unsigned short remotePort, struct tcp_pcb** revived);
/* A listener closes: the half-open connections it gave up end. */
void fusionkit_listen_closed(struct tcp_pcb_listen* listener);

/* The initial sequence number of a TCP connection (KitSequence.cpp). */
struct ip_addr;
unsigned int fusionkit_tcp_isn(const struct ip_addr* local, unsigned short localPort,
                               const struct ip_addr* remote, unsigned short remotePort);

/* Whether an orphaned connection has waited on its peer long enough to
 * end (KitOrphans.cpp). */
struct tcp_pcb;
int fusionkit_orphan_spent(struct tcp_pcb* pcb);

/* Static routes: the interface and gateway for a destination, or null. */
struct netif* fusionkit_ip4_route(const struct ip4_addr* dest);
const struct ip4_addr* fusionkit_ip4_gateway(struct netif* netif, const struct ip4_addr* dest);
struct netif* fusionkit_ip6_route(const struct ip6_addr* src, const struct ip6_addr* dest);
const struct ip6_addr* fusionkit_ip6_gateway(struct netif* netif, const struct ip6_addr* dest);

#ifdef __cplusplus
}
#endif

#endif /* FUSIONKIT_PORT_H */
