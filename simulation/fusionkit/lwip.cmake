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

# Faults of lwIP 2.1 that the kit cannot avoid from outside are mended in
# copies of its sources: kel_lwip_mend(FILE <path below the source package>
# PAIRS <from-var> <to-var> ...) replaces each text (held in variables, as
# they contain semicolons) wherever it stands and compiles the copy in place
# of the original.
function(kel_lwip_mend)
  cmake_parse_arguments(MEND "" "FILE" "PAIRS" ${ARGN})
  set(source ${KEL_LWIP_DIR}/${MEND_FILE})
  get_filename_component(name ${source} NAME)
  file(READ ${source} text)
  list(LENGTH MEND_PAIRS count)
  math(EXPR last "${count} - 1")
  foreach(i RANGE 0 ${last} 2)
    math(EXPR j "${i} + 1")
    list(GET MEND_PAIRS ${i} from_var)
    list(GET MEND_PAIRS ${j} to_var)
    string(FIND "${text}" "${${from_var}}" at)
    if(at EQUAL -1)
      message(FATAL_ERROR "${source}: the text to mend (${from_var}) was not found")
    endif()
    string(REPLACE "${${from_var}}" "${${to_var}}" text "${text}")
  endforeach()
  set(mended ${CMAKE_CURRENT_BINARY_DIR}/lwip-mended/${name})
  file(WRITE ${mended}.new "${text}")
  file(COPY_FILE ${mended}.new ${mended} ONLY_IF_DIFFERENT)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${source})
  set(sources ${kel_lwip_sources})
  list(REMOVE_ITEM sources ${source})
  list(APPEND sources ${mended})
  set(kel_lwip_sources ${sources} PARENT_SCOPE)
endfunction()

# Two kit ends whose receive windows are both closed (bulk data both ways
# over the loopback) must not answer each other's empty ACKs for ever: the
# loopback poll that carries them never ends and holds the core lock. lwIP
# 2.1 answers every empty segment outside the window with an ACK, and with a
# closed window every one is outside: a segment at RCV.NXT is acceptable
# then. Once an end has sent a zero-window probe, its later ACKs carry a
# sequence number one past the peer's RCV.NXT; such a segment stays
# unacceptable, and is answered at most once in 500 ms, as Linux answers
# data-less segments outside the window (the time of the last answer in the
# pcb's extension slot 0, lwipopts.h).
set(kel_lwip_ack_from "if (!TCP_SEQ_BETWEEN(seqno, pcb->rcv_nxt, pcb->rcv_nxt + pcb->rcv_wnd - 1)) {\n      tcp_ack_now(pcb);")
set(kel_lwip_ack_to "if (((pcb->rcv_wnd == 0) ? (seqno != pcb->rcv_nxt)\n         : !TCP_SEQ_BETWEEN(seqno, pcb->rcv_nxt, pcb->rcv_nxt + pcb->rcv_wnd - 1)) &&\n        kel_answer_unacceptable(pcb)) {\n      tcp_ack_now(pcb);")
set(kel_lwip_answer_from "/* Forward declarations. */")
set(kel_lwip_answer_to "/* Whether an unacceptable data-less segment may be answered now: once in\n * 500 ms; the time of the last answer (never null) is in ext_args[0]. */\nstatic int\nkel_answer_unacceptable(struct tcp_pcb *pcb)\n{\n  u32_t now = sys_now();\n  void *last = pcb->ext_args[0].data;\n  if (last != NULL && (u32_t)(now - (u32_t)(uintptr_t)last) < 500) {\n    return 0;\n  }\n  pcb->ext_args[0].data = (void *)(uintptr_t)(now | 1u);\n  return 1;\n}\n\n/* Forward declarations. */")
# A listener's queue admits connection requests as KitListenQueue.cpp
# says: half-open connections beyond their own room give way, oldest first.
set(kel_lwip_backlog_from "if (pcb->accepts_pending >= pcb->backlog) {")
set(kel_lwip_backlog_to "if (!fusionkit_listen_admit(pcb)) {")
# The ACK of a half-open connection that gave way brings it back
# (KitListenQueue.cpp) instead of meeting the listener's reset.
set(kel_lwip_revive_from "      {\n        tcp_listen_input(lpcb);\n      }\n      pbuf_free(p);\n      return;\n    }")
set(kel_lwip_revive_to "      if (!fusionkit_listen_revive(lpcb, flags, seqno, ackno, tcphdr->src, &pcb)) {\n        tcp_listen_input(lpcb);\n      }\n      if (pcb == NULL) {\n        pbuf_free(p);\n        return;\n      }\n    }")
# Data received from a peer proves only that the peer reaches the stack:
# the neighbour entry it is sent back through is confirmed by the peer's
# acknowledgement of new data alone (RFC 4861, 7.3.1, as Linux confirms
# it). lwIP confirmed it on data received too, so a peer whose entry a
# spoofed advertisement had turned aside kept the wrong address confirmed
# for as long as it sent.
set(kel_lwip_hint_from "        if (ip_current_is_v6()) {\n          /* Inform neighbor reachability of forward progress. */\n          nd6_reachability_hint(ip6_current_src_addr());\n        }\n")
set(kel_lwip_hint_to "")
kel_lwip_mend(FILE src/core/tcp_in.c PAIRS kel_lwip_ack_from kel_lwip_ack_to kel_lwip_answer_from kel_lwip_answer_to
              kel_lwip_hint_from kel_lwip_hint_to
              kel_lwip_backlog_from kel_lwip_backlog_to kel_lwip_revive_from kel_lwip_revive_to)

# An orphan (a connection whose socket was closed) whose peer stops
# acknowledging, or keeps its window shut, ends as on Linux
# (KitOrphans.cpp), without a reset; lwIP held it for its 12 retries, and
# for ever while the peer answered the window probes.
set(kel_lwip_orphan_rtx_from "} else if (pcb->nrtx >= TCP_MAXRTX) {")
set(kel_lwip_orphan_rtx_to "} else if (pcb->nrtx >= TCP_MAXRTX || fusionkit_orphan_spent(pcb)) {")
# The half-open connections a closing listener parked end with it
# (KitListenQueue.cpp), as lwIP ends those it still holds.
set(kel_lwip_listen_closed_from "    tcp_remove_listener(*tcp_pcb_lists[i], (struct tcp_pcb_listen *)pcb);\n  }")
set(kel_lwip_listen_closed_to "    tcp_remove_listener(*tcp_pcb_lists[i], (struct tcp_pcb_listen *)pcb);\n  }\n  fusionkit_listen_closed((struct tcp_pcb_listen *)pcb);")
kel_lwip_mend(FILE src/core/tcp.c PAIRS kel_lwip_orphan_rtx_from kel_lwip_orphan_rtx_to
              kel_lwip_listen_closed_from kel_lwip_listen_closed_to)

# With full-duplex netconns, draining a netconn asserts that it was marked
# closed first. lwIP marks only the netconn being closed: the connections
# still waiting in a closing listener's accept queue (and one dropped for a
# full accept queue) are drained unmarked, and the assertion aborts the
# process. Nothing else can reach them, so they are marked where they are
# drained.
set(kel_lwip_pending_from "/* drain recvmbox */\n          netconn_drain(newconn);")
set(kel_lwip_pending_to "/* drain recvmbox */\n          newconn->flags |= NETCONN_FLAG_MBOXINVALID;\n          netconn_drain(newconn);")
set(kel_lwip_free_from "/* in fullduplex, netconn is drained here */\n  netconn_drain(conn);")
set(kel_lwip_free_to "/* in fullduplex, netconn is drained here */\n  conn->flags |= NETCONN_FLAG_MBOXINVALID;\n  netconn_drain(conn);")
# A close while a blocking connect waits on another thread ends that
# connect (full duplex), but the close then asserts on the state it read
# before, and the assertion aborts the process: the state it goes on with
# is the one it has just set.
set(kel_lwip_delconn_from "msg->conn->current_msg = NULL;\n      msg->conn->state = NETCONN_NONE;\n      sys_sem_signal(op_completed_sem);")
set(kel_lwip_delconn_to "msg->conn->current_msg = NULL;\n      msg->conn->state = NETCONN_NONE;\n      state = NETCONN_NONE;\n      sys_sem_signal(op_completed_sem);")
# A UDP or raw socket takes a datagram while what it holds queued is
# within its receive bound, as Linux takes one (KitOptions.cpp): the first
# always, whatever its size. lwIP refused one that would end beyond the
# bound, so a socket with a small buffer never received a larger datagram.
set(kel_lwip_rcvbuf_from "(recv_avail + (int)(p->tot_len)) > conn->recv_bufsize")
set(kel_lwip_rcvbuf_to "recv_avail > conn->recv_bufsize")
kel_lwip_mend(FILE src/api/api_msg.c PAIRS kel_lwip_pending_from kel_lwip_pending_to kel_lwip_free_from kel_lwip_free_to
              kel_lwip_delconn_from kel_lwip_delconn_to kel_lwip_rcvbuf_from kel_lwip_rcvbuf_to)

# A neighbour that does not answer: ARP gives up after three requests one
# second apart (as Linux does; lwIP waits five) and tells the kit, which
# fails the connections being made to it as unreachable.
set(kel_lwip_arp_tries_from "#define ARP_MAXPENDING 5")
set(kel_lwip_arp_tries_to "#define ARP_MAXPENDING 3")
set(kel_lwip_arp_failed_from "/* clean up entries that have just been expired */\n        etharp_free_entry(i);")
set(kel_lwip_arp_failed_to "/* clean up entries that have just been expired */\n        if (arp_table[i].state == ETHARP_STATE_PENDING) {\n          fusionkit_arp_failed(arp_table[i].netif, &arp_table[i].ipaddr);\n        }\n        etharp_free_entry(i);")
# A full ARP table gives up an entry still asking before one that
# answered when it makes an entry to ask (etharp_query): lwIP gave up the
# oldest answered one first, so a SYN flood from spoofed sources on the
# link (each SYN-ACK asking for its source) pushed out every neighbour, and
# a real client's SYN-ACK waited on a new request that the flood's next
# entries pushed out in turn. An entry for a neighbour that spoke (an ARP
# request or reply for the stack) gives up an answered one first, as lwIP
# did: a flood of those from spoofed sources ended the entry of a neighbour
# still being asked, and the datagram held for its answer. (Linux's table
# holds either flood beside its neighbours.)
set(kel_lwip_arp_asking_from "#define ETHARP_FLAG_STATIC_ENTRY 4")
set(kel_lwip_arp_asking_to "${kel_lwip_arp_asking_from}\n/* An entry made to ask for a neighbour. */\n#define KEL_ETHARP_FLAG_ASKING 8")
set(kel_lwip_arp_query_from "i_err = etharp_find_entry(ipaddr, ETHARP_FLAG_TRY_HARD, netif);")
set(kel_lwip_arp_query_to "i_err = etharp_find_entry(ipaddr, ETHARP_FLAG_TRY_HARD | KEL_ETHARP_FLAG_ASKING, netif);")
set(kel_lwip_arp_recycle_from "/* 2) found recyclable stable entry? */\n    if (old_stable < ARP_TABLE_SIZE) {")
set(kel_lwip_arp_recycle_to "/* 2) found recyclable stable entry? */\n    if (old_stable < ARP_TABLE_SIZE && (((flags & KEL_ETHARP_FLAG_ASKING) == 0) ||\n        (old_pending == ARP_TABLE_SIZE && old_queue == ARP_TABLE_SIZE))) {")
# An answered entry last answered or used within the minimum age
# (lwipopts.h) is never given up for a new one, as on Linux; of the older
# ones the longest unused goes first (lwIP took the oldest answer, however
# busy the entry). An entry for a neighbour that spoke never gives up one
# still asking: with nothing to give up it is not made (the request is
# answered all the same). A static entry gives up any other.
set(kel_lwip_arp_used_from "static struct etharp_entry arp_table[ARP_TABLE_SIZE];")
set(kel_lwip_arp_used_to "${kel_lwip_arp_used_from}\n#include \"lwip/sys.h\"\n/* When each entry was last made, answered or used (sys_now). */\nstatic u32_t kel_arp_used[ARP_TABLE_SIZE];\n#define KEL_ARP_IDLE(i, now) ((u32_t)((now) - kel_arp_used[i]))")
set(kel_lwip_arp_ages_from "u16_t age_queue = 0, age_pending = 0, age_stable = 0;")
set(kel_lwip_arp_ages_to "${kel_lwip_arp_ages_from}\n  u32_t kel_now = sys_now(), kel_idle_stable = 0;")
set(kel_lwip_arp_stable_from "if (arp_table[i].ctime >= age_stable) {\n            old_stable = i;\n            age_stable = arp_table[i].ctime;")
set(kel_lwip_arp_stable_to "if (((flags & ETHARP_FLAG_STATIC_ENTRY) || KEL_ARP_IDLE(i, kel_now) >= KEL_NEIGHBOUR_MIN_AGE_MS) &&\n              KEL_ARP_IDLE(i, kel_now) >= kel_idle_stable) {\n            old_stable = i;\n            kel_idle_stable = KEL_ARP_IDLE(i, kel_now);")
set(kel_lwip_arp_asker "(flags & (KEL_ETHARP_FLAG_ASKING | ETHARP_FLAG_STATIC_ENTRY))")
set(kel_lwip_arp_pending_from "} else if (old_pending < ARP_TABLE_SIZE) {")
set(kel_lwip_arp_pending_to "} else if (old_pending < ARP_TABLE_SIZE && ${kel_lwip_arp_asker}) {")
set(kel_lwip_arp_queue_from "} else if (old_queue < ARP_TABLE_SIZE) {")
set(kel_lwip_arp_queue_to "} else if (old_queue < ARP_TABLE_SIZE && ${kel_lwip_arp_asker}) {")
set(kel_lwip_arp_made_from "  arp_table[i].ctime = 0;\n#if ETHARP_TABLE_MATCH_NETIF")
set(kel_lwip_arp_made_to "  kel_arp_used[i] = sys_now();\n${kel_lwip_arp_made_from}")
# A repeated answer that changes nothing does not count as one (as on Linux):
# a sender repeating itself keeps no entry from a new neighbour.
set(kel_lwip_arp_state_from "#if ETHARP_SUPPORT_STATIC_ENTRIES\n  if (flags & ETHARP_FLAG_STATIC_ENTRY) {\n    /* record static type */")
set(kel_lwip_arp_state_to "  if ((arp_table[i].state < ETHARP_STATE_STABLE) ||\n      (memcmp(&arp_table[i].ethaddr, ethaddr, ETH_HWADDR_LEN) != 0)) {\n    kel_arp_used[i] = sys_now();\n  }\n${kel_lwip_arp_state_from}")
set(kel_lwip_arp_output_from "              arp_table[arp_idx].state >= ETHARP_STATE_STABLE);\n")
set(kel_lwip_arp_output_to "${kel_lwip_arp_output_from}  kel_arp_used[arp_idx] = sys_now();\n")
set(kel_lwip_arp_sent_from "    /* send the packet */\n    result = ethernet_output(netif, q, srcaddr, &(arp_table[i].ethaddr), ETHTYPE_IP);")
set(kel_lwip_arp_sent_to "    kel_arp_used[i] = sys_now();\n${kel_lwip_arp_sent_from}")
# An answered entry whose address a frame other than an answer to the
# stack changes (a gratuitous ARP, a request, a broadcast reply) is taken
# but not trusted, as Linux takes it (stale): once used 5 s later it is
# asked for again by broadcast, and the neighbour's answer sets it right;
# repeating that frame does not renew it (lwIP renewed it for 5 minutes, so
# one spoofed frame turned the neighbour's traffic aside that long).
set(kel_lwip_arp_unconfirmed_from "#define ARP_AGE_REREQUEST_USED_BROADCAST (ARP_MAXAGE - 15)")
set(kel_lwip_arp_unconfirmed_to "${kel_lwip_arp_unconfirmed_from}\n/* The age of an entry whose address was changed without an answer. */\n#define KEL_ARP_UNCONFIRMED_AGE (ARP_AGE_REREQUEST_USED_BROADCAST - 5)\n/* An update by an answer to the stack (a reply sent to its own address). */\n#define KEL_ETHARP_FLAG_CONFIRMS 16")
set(kel_lwip_arp_confirms_from "for_us ? ETHARP_FLAG_TRY_HARD : ETHARP_FLAG_FIND_ONLY);")
set(kel_lwip_arp_confirms_to "(u8_t)((for_us ? ETHARP_FLAG_TRY_HARD : ETHARP_FLAG_FIND_ONLY) |\n                          ((for_us && (hdr->opcode == PP_HTONS(ARP_REPLY)) &&\n                            !(p->flags & (PBUF_FLAG_LLBCAST | PBUF_FLAG_LLMCAST))) ? KEL_ETHARP_FLAG_CONFIRMS : 0)));")
set(kel_lwip_arp_age_from "#if ETHARP_SUPPORT_STATIC_ENTRIES\n  if (flags & ETHARP_FLAG_STATIC_ENTRY) {\n    /* record static type */")
set(kel_lwip_arp_age_to "  u16_t kel_ctime = 0;\n  if ((arp_table[i].state >= ETHARP_STATE_STABLE) && (arp_table[i].state != ETHARP_STATE_STATIC) &&\n      !(flags & (KEL_ETHARP_FLAG_CONFIRMS | ETHARP_FLAG_STATIC_ENTRY))) {\n    kel_ctime = arp_table[i].ctime;\n    if (memcmp(&arp_table[i].ethaddr, ethaddr, ETH_HWADDR_LEN) != 0) {\n      kel_ctime = LWIP_MAX(kel_ctime, KEL_ARP_UNCONFIRMED_AGE);\n    }\n  }\n${kel_lwip_arp_age_from}")
set(kel_lwip_arp_reset_from "  /* reset time stamp */\n  arp_table[i].ctime = 0;")
set(kel_lwip_arp_reset_to "  /* reset time stamp (see kel_ctime) */\n  arp_table[i].ctime = kel_ctime;")
kel_lwip_mend(FILE src/core/ipv4/etharp.c PAIRS kel_lwip_arp_tries_from kel_lwip_arp_tries_to
              kel_lwip_arp_failed_from kel_lwip_arp_failed_to kel_lwip_arp_asking_from kel_lwip_arp_asking_to
              kel_lwip_arp_query_from kel_lwip_arp_query_to kel_lwip_arp_recycle_from kel_lwip_arp_recycle_to
              kel_lwip_arp_used_from kel_lwip_arp_used_to kel_lwip_arp_ages_from kel_lwip_arp_ages_to
              kel_lwip_arp_stable_from kel_lwip_arp_stable_to kel_lwip_arp_pending_from kel_lwip_arp_pending_to
              kel_lwip_arp_queue_from kel_lwip_arp_queue_to kel_lwip_arp_made_from kel_lwip_arp_made_to
              kel_lwip_arp_state_from kel_lwip_arp_state_to kel_lwip_arp_output_from kel_lwip_arp_output_to
              kel_lwip_arp_sent_from kel_lwip_arp_sent_to kel_lwip_arp_unconfirmed_from kel_lwip_arp_unconfirmed_to
              kel_lwip_arp_confirms_from kel_lwip_arp_confirms_to kel_lwip_arp_age_from kel_lwip_arp_age_to
              kel_lwip_arp_reset_from kel_lwip_arp_reset_to)

# A reassembled IPv6 packet whose headers and payload together exceed
# 65,535 bytes (a UDP payload of 65,488 bytes and more) does not fit a
# buffer chain's 16-bit length: lwIP already drops it there, but asserts
# first, and the assertion ends the process. Such a packet is dropped.
set(kel_lwip_reass6_from "if (pbuf_header_force(p, (s16_t)((u8_t*)p->payload - (u8_t*)iphdr_ptr))) {\n      LWIP_ASSERT(\"ip6_reass: moving p->payload to ip6 header failed\\n\", 0);")
set(kel_lwip_reass6_to "if (pbuf_header_force(p, (s16_t)((u8_t*)p->payload - (u8_t*)iphdr_ptr))) {\n      IP6_FRAG_STATS_INC(ip6_frag.drop);")
# A fragment that overlaps another drops the whole datagram (RFC 5722, as
# Linux does; lwIP dropped the fragment only, and a later one could complete
# the datagram with the first sender's bytes). A datagram given up for room
# or overlap sends no "time exceeded": only one that timed out does.
set(kel_lwip_overlap_next_from "/* fragment overlaps with following, throw away */\n        IP6_FRAG_STATS_INC(ip6_frag.proterr);\n        goto nullreturn;")
set(kel_lwip_overlap_next_to "/* fragment overlaps with following, throw away */\n        IP6_FRAG_STATS_INC(ip6_frag.proterr);\n        goto kel_overlap;")
set(kel_lwip_overlap_prev_from "/* fragment overlaps with previous, throw away */\n          IP6_FRAG_STATS_INC(ip6_frag.proterr);\n          goto nullreturn;")
set(kel_lwip_overlap_prev_to "/* fragment overlaps with previous, throw away */\n          IP6_FRAG_STATS_INC(ip6_frag.proterr);\n          goto kel_overlap;")
set(kel_lwip_overlap_from "/* overlap: no need to keep the new datagram */\n      IP6_FRAG_STATS_INC(ip6_frag.proterr);\n      goto nullreturn;")
set(kel_lwip_overlap_to "/* overlap: no need to keep the new datagram */\n      IP6_FRAG_STATS_INC(ip6_frag.proterr);\n      goto kel_overlap;")
set(kel_lwip_overlap_label_from "nullreturn:\n  IP6_FRAG_STATS_INC(ip6_frag.drop);")
set(kel_lwip_overlap_label_to "kel_overlap:\n  ipr->timer = 1;\n  ip6_reass_free_complete_datagram(ipr);\nnullreturn:\n  IP6_FRAG_STATS_INC(ip6_frag.drop);")
# A fragment within one already held is a repeat and is ignored; one that
# starts at the same offset and reaches past it is an overlap (as on Linux).
# (An empty fragment ends where it starts: one at its offset is a repeat
# or an overlap too, never a second fragment of that offset.)
set(kel_lwip_repeat_from "} else if (start == iprh_tmp->start) {\n      /* received the same datagram twice: no need to keep the datagram */\n      goto nullreturn;")
set(kel_lwip_repeat_to "} else if (start == iprh_tmp->start || start < iprh_tmp->end) {\n      if (end > iprh_tmp->end) {\n        goto kel_overlap;\n      }\n      goto nullreturn;")
set(kel_lwip_timed_out_from "  if (iprh->start == 0) {")
set(kel_lwip_timed_out_to "  if (iprh->start == 0 && ipr->timer == 0) {")
kel_lwip_mend(FILE src/core/ipv6/ip6_frag.c PAIRS kel_lwip_reass6_from kel_lwip_reass6_to
              kel_lwip_overlap_next_from kel_lwip_overlap_next_to kel_lwip_overlap_prev_from kel_lwip_overlap_prev_to
              kel_lwip_overlap_from kel_lwip_overlap_to kel_lwip_overlap_label_from kel_lwip_overlap_label_to
              kel_lwip_timed_out_from kel_lwip_timed_out_to kel_lwip_repeat_from kel_lwip_repeat_to)

# A packet carries one fragment header at most: Linux drops one with a
# second, whether the first was atomic or reassembled. After a reassembly
# the current header is the reassembled one (lwIP kept the last
# fragment's, and measured a later fragment header against it: an
# assertion ended the process). An option that runs past the end of its
# options header drops the packet, as Linux drops it (lwIP stepped over it,
# reading its length byte past the header).
set(kel_lwip_frag_seen_from "u16_t hlen, hlen_tot; /* the current header length */")
set(kel_lwip_frag_seen_to "u16_t hlen, hlen_tot; /* the current header length */\n  u8_t kel_fragment_seen = 0;")
set(kel_lwip_frag_once_from "      /* Get next header type. */\n      nexth = &IP6_FRAG_NEXTH(frag_hdr);")
set(kel_lwip_frag_once_to "      if (kel_fragment_seen) {\n        pbuf_free(p);\n        IP6_FRAG_STATS_INC(ip6_frag.drop);\n        goto ip6_input_cleanup;\n      }\n      kel_fragment_seen = 1;\n      /* Get next header type. */\n      nexth = &IP6_FRAG_NEXTH(frag_hdr);")
set(kel_lwip_reassembled_from "        ip6hdr = (struct ip6_hdr *)p->payload;\n        nexth = &IP6H_NEXTH(ip6hdr);")
set(kel_lwip_reassembled_to "        ip6hdr = (struct ip6_hdr *)p->payload;\n        ip_data.current_ip6_header = ip6hdr;\n        nexth = &IP6H_NEXTH(ip6hdr);")
set(kel_lwip_opt_drop "{\n          pbuf_free(p);\n          IP6_STATS_INC(ip6.drop);\n          goto ip6_input_cleanup;\n        }\n")
set(kel_lwip_hbh_opt_from "        opt_hdr = (struct ip6_opt_hdr *)((u8_t *)hbh_hdr + opt_offset);\n")
set(kel_lwip_hbh_opt_to "${kel_lwip_hbh_opt_from}        if (IP6_OPT_TYPE(opt_hdr) != IP6_PAD1_OPTION && opt_offset + IP6_OPT_HLEN > hlen) ${kel_lwip_opt_drop}")
set(kel_lwip_dst_opt_from "        opt_hdr = (struct ip6_opt_hdr *)((u8_t *)dest_hdr + opt_offset);\n")
set(kel_lwip_dst_opt_to "${kel_lwip_dst_opt_from}        if (IP6_OPT_TYPE(opt_hdr) != IP6_PAD1_OPTION && opt_offset + IP6_OPT_HLEN > hlen) ${kel_lwip_opt_drop}")
set(kel_lwip_opt_end_from "        opt_offset = opt_offset + IP6_OPT_HLEN + opt_dlen;\n")
set(kel_lwip_opt_end_to "${kel_lwip_opt_end_from}        if (opt_offset > hlen) ${kel_lwip_opt_drop}")
# A jumbo payload option drops the packet (no frame of the link is that
# large, and Linux drops one in a packet with a length). A routing header
# with segments left, or of the segment routing kinds (3 and 4, which
# Linux takes only where enabled, by default nowhere), drops it too: lwIP
# delivered such packets as if they had reached their last hop.
set(kel_lwip_jumbo_from "        case IP6_JUMBO_OPTION:\n          opt_dlen = IP6_OPT_DLEN(opt_hdr);\n          break;\n")
set(kel_lwip_jumbo_to "        case IP6_JUMBO_OPTION:\n          ${kel_lwip_opt_drop}")
set(kel_lwip_rout_from "      if (IP6_ROUT_SEG_LEFT(rout_hdr)) {")
set(kel_lwip_rout_to "      if (IP6_ROUT_TYPE(rout_hdr) == IP6_ROUT_RPL || IP6_ROUT_TYPE(rout_hdr) == 4) ${kel_lwip_opt_drop}\n${kel_lwip_rout_from}")
set(kel_lwip_rout_kinds_from "        case IP6_ROUT_TYPE2:\n          break;\n        case IP6_ROUT_RPL:\n          break;\n")
set(kel_lwip_rout_kinds_to "")
kel_lwip_mend(FILE src/core/ipv6/ip6.c PAIRS kel_lwip_frag_seen_from kel_lwip_frag_seen_to
              kel_lwip_frag_once_from kel_lwip_frag_once_to kel_lwip_reassembled_from kel_lwip_reassembled_to
              kel_lwip_hbh_opt_from kel_lwip_hbh_opt_to kel_lwip_dst_opt_from kel_lwip_dst_opt_to
              kel_lwip_opt_end_from kel_lwip_opt_end_to kel_lwip_jumbo_from kel_lwip_jumbo_to
              kel_lwip_rout_from kel_lwip_rout_to kel_lwip_rout_kinds_from kel_lwip_rout_kinds_to)

# IPv4 fragments belong to one datagram only when their protocols match
# too, as on Linux: fragments whose protocols differ never join.
set(kel_lwip_reass4_match_from "   IPH_ID(iphdrA) == IPH_ID(iphdrB)) ? 1 : 0")
set(kel_lwip_reass4_match_to "   IPH_ID(iphdrA) == IPH_ID(iphdrB) && IPH_PROTO(iphdrA) == IPH_PROTO(iphdrB)) ? 1 : 0")
# A fragment that overlaps another drops the whole datagram, silently, as on
# Linux (lwIP dropped the fragment only, and a later one could complete the
# datagram); a fragment within one already held is a repeat and is ignored.
set(kel_lwip_reass4_codes_from "#define IP_REASS_VALIDATE_PBUF_DROPPED       -1")
set(kel_lwip_reass4_codes_to "${kel_lwip_reass4_codes_from}\n#define KEL_IP_REASS_OVERLAP                 -2")
set(kel_lwip_reass4_both_from "/* fragment overlaps with previous or following, throw away */\n          return IP_REASS_VALIDATE_PBUF_DROPPED;")
set(kel_lwip_reass4_both_to "/* fragment overlaps with previous or following, throw away */\n          return KEL_IP_REASS_OVERLAP;")
set(kel_lwip_reass4_next_from "/* fragment overlaps with following, throw away */\n          return IP_REASS_VALIDATE_PBUF_DROPPED;")
set(kel_lwip_reass4_next_to "/* fragment overlaps with following, throw away */\n          return KEL_IP_REASS_OVERLAP;")
set(kel_lwip_reass4_over_from "/* overlap: no need to keep the new datagram */\n      return IP_REASS_VALIDATE_PBUF_DROPPED;")
set(kel_lwip_reass4_over_to "/* overlap: no need to keep the new datagram */\n      return KEL_IP_REASS_OVERLAP;")
set(kel_lwip_reass4_repeat_from "} else if (iprh->start == iprh_tmp->start) {\n      /* received the same datagram twice: no need to keep the datagram */\n      return IP_REASS_VALIDATE_PBUF_DROPPED;")
set(kel_lwip_reass4_repeat_to "} else if (iprh->start == iprh_tmp->start || iprh->start < iprh_tmp->end) {\n      return iprh->end > iprh_tmp->end ? KEL_IP_REASS_OVERLAP : IP_REASS_VALIDATE_PBUF_DROPPED;")
set(kel_lwip_reass4_drop_from "  if (valid == IP_REASS_VALIDATE_PBUF_DROPPED) {\n    goto nullreturn_ipr;")
set(kel_lwip_reass4_drop_to "  if (valid == KEL_IP_REASS_OVERLAP) {\n    struct ip_reassdata *kel_prev = NULL;\n    struct pbuf *kel_q = ipr->p;\n    u16_t kel_freed = 0;\n    while (kel_q != NULL) {\n      struct pbuf *kel_cur = kel_q;\n      kel_q = ((struct ip_reass_helper *)kel_cur->payload)->next_pbuf;\n      kel_freed = (u16_t)(kel_freed + pbuf_clen(kel_cur));\n      pbuf_free(kel_cur);\n    }\n    if (ipr != reassdatagrams) {\n      for (kel_prev = reassdatagrams; kel_prev->next != ipr; kel_prev = kel_prev->next) {\n      }\n    }\n    ip_reass_dequeue_datagram(ipr, kel_prev);\n    ip_reass_pbufcount = (u16_t)(ip_reass_pbufcount - kel_freed);\n    goto nullreturn;\n  }\n${kel_lwip_reass4_drop_from}")
kel_lwip_mend(FILE src/core/ipv4/ip4_frag.c PAIRS kel_lwip_reass4_match_from kel_lwip_reass4_match_to
              kel_lwip_reass4_codes_from kel_lwip_reass4_codes_to kel_lwip_reass4_both_from kel_lwip_reass4_both_to
              kel_lwip_reass4_next_from kel_lwip_reass4_next_to kel_lwip_reass4_over_from kel_lwip_reass4_over_to
              kel_lwip_reass4_repeat_from kel_lwip_reass4_repeat_to kel_lwip_reass4_drop_from kel_lwip_reass4_drop_to)

# A UDP datagram's length field decides, as on Linux: shorter than the
# header or longer than the data drops it, shorter than the data cuts the
# data to it (the checksum then covers what is kept).
set(kel_lwip_udp_length_from "  udphdr = (struct udp_hdr *)p->payload;\n")
set(kel_lwip_udp_length_to "${kel_lwip_udp_length_from}  if (lwip_ntohs(udphdr->len) < UDP_HLEN || lwip_ntohs(udphdr->len) > p->tot_len) {\n    UDP_STATS_INC(udp.lenerr);\n    UDP_STATS_INC(udp.drop);\n    pbuf_free(p);\n    goto end;\n  }\n  pbuf_realloc(p, lwip_ntohs(udphdr->len));\n")
# UDP over IPv6 without a checksum (0) is dropped, as on Linux (RFC 8200,
# 8.1): lwIP took it as over IPv4, where 0 means none.
set(kel_lwip_udp6_sum_from "        if (udphdr->chksum != 0) {\n          if (ip_chksum_pseudo(p, IP_PROTO_UDP, p->tot_len,")
set(kel_lwip_udp6_sum_to "        if (udphdr->chksum == 0 && ip_current_is_v6()) {\n          goto chkerr;\n        }\n${kel_lwip_udp6_sum_from}")
kel_lwip_mend(FILE src/core/udp.c PAIRS kel_lwip_udp_length_from kel_lwip_udp_length_to
              kel_lwip_udp6_sum_from kel_lwip_udp6_sum_to)

# A "packet too big" changes the path MTU only when it quotes a packet of
# ours, sent by a connection or socket still there; it never lowers it
# below IPv6's minimum of 1280 nor raises it (KitPathMtu.cpp), as on Linux.
set(kel_lwip_ptb_from "    destination_cache[dest_idx].pmtu = (u16_t)LWIP_MIN(pmtu, 0xFFFF);")
set(kel_lwip_ptb_to "    if (fusionkit_too_big_quotes_ours(p, inp)) {\n      destination_cache[dest_idx].pmtu = fusionkit_path_mtu(pmtu,\n        destination_cache[dest_idx].pmtu != 0 ? destination_cache[dest_idx].pmtu : netif_mtu6(inp));\n    }")
# A redirect is taken only from the destination's current first-hop router
# (not from a neighbour the destination is on the link with), to a
# link-local target or the destination itself, and with no option of
# length 0 (RFC 4861, 8.1, as Linux takes them): lwIP took one from any
# link-local address, so a neighbour turned the stack's traffic to any
# peer aside.
set(kel_lwip_redirect_from "    /* Set the new target address. */\n    ip6_addr_copy(destination_cache[dest_idx].next_hop_addr, target_address);")
set(kel_lwip_redirect_to "    if (!ip6_addr_cmp_zoneless(ip6_current_src_addr(), &destination_cache[dest_idx].next_hop_addr) ||\n        ip6_addr_cmp_zoneless(&destination_cache[dest_idx].next_hop_addr, &destination_address) ||\n        !(ip6_addr_islinklocal(&target_address) || ip6_addr_cmp_zoneless(&target_address, &destination_address)) ||\n        (lladdr_opt != NULL && lladdr_opt->length == 0)) {\n      pbuf_free(p);\n      ND6_STATS_INC(nd6.proterr);\n      ND6_STATS_INC(nd6.drop);\n      return;\n    }\n${kel_lwip_redirect_from}")
# Neighbour discovery gave up on an address never resolved: the kit fails
# the connections being made to it as unreachable, as after ARP.
set(kel_lwip_nd6_failed_from "    case ND6_INCOMPLETE:\n      if ((neighbor_cache[i].counter.probes_sent >= LWIP_ND6_MAX_MULTICAST_SOLICIT) &&\n          (!neighbor_cache[i].isrouter)) {\n        /* Retries exceeded. */\n")
set(kel_lwip_nd6_failed_to "${kel_lwip_nd6_failed_from}        fusionkit_nd6_failed(neighbor_cache[i].netif, &neighbor_cache[i].next_hop_address);\n")
# A full neighbour cache gives up an entry still asking (the most
# solicited) before one a neighbour answered when it makes an entry to ask
# (nd6_get_next_hop_entry), as the ARP table does (etharp.c above): lwIP
# gave up even reachable neighbours first. An entry for a neighbour that
# spoke (a solicitation, an advertisement, a redirect) recycles as lwIP
# does, so a flood of those never ends an entry still being asked.
set(kel_lwip_nd6_asking_from "static s8_t nd6_new_neighbor_cache_entry(void);\n")
set(kel_lwip_nd6_asking_to "${kel_lwip_nd6_asking_from}static s8_t kel_nd6_new_asking_entry(void);\n")
set(kel_lwip_nd6_recycle_from "static void\nnd6_free_neighbor_cache_entry(s8_t i)\n{")
set(kel_lwip_nd6_recycle_to "static s8_t\nkel_nd6_new_asking_entry(void)\n{\n  s8_t i;\n  s8_t j = -1;\n  u32_t probes = 0;\n\n  for (i = 0; i < LWIP_ND6_NUM_NEIGHBORS; i++) {\n    if (neighbor_cache[i].state == ND6_NO_ENTRY) {\n      return i;\n    }\n  }\n  for (i = 0; i < LWIP_ND6_NUM_NEIGHBORS; i++) {\n    if ((neighbor_cache[i].state == ND6_INCOMPLETE) && (!neighbor_cache[i].isrouter) &&\n        (neighbor_cache[i].counter.probes_sent >= probes)) {\n      j = i;\n      probes = neighbor_cache[i].counter.probes_sent;\n    }\n  }\n  if (j >= 0) {\n    nd6_free_neighbor_cache_entry(j);\n    return j;\n  }\n  return nd6_new_neighbor_cache_entry();\n}\n\n${kel_lwip_nd6_recycle_from}")
set(kel_lwip_nd6_next_hop_from "      /* Neighbor not in cache. Make a new entry. */\n      i = nd6_new_neighbor_cache_entry();")
set(kel_lwip_nd6_next_hop_to "      /* Neighbor not in cache. Make a new entry. */\n      i = kel_nd6_new_asking_entry();")
# A neighbour entry answered, made or used within the minimum age
# (lwipopts.h) is never given up for a new one, as on Linux; an entry for a
# neighbour that spoke never gives up one still asking. With nothing to give
# up no entry is made (the packet that needed it is dropped). A full
# destination cache gives up its longest unused entry (lwIP took the last
# one with any age). The path MTU of each packet is looked up at the cached
# destination first. Entry indexes are 16 bits wide (lwIP's 8 held 127
# neighbours).
set(kel_lwip_nd6_used_from "struct nd6_destination_cache_entry destination_cache[LWIP_ND6_NUM_DESTINATIONS];")
set(kel_lwip_nd6_used_to "${kel_lwip_nd6_used_from}\n/* When each neighbour entry was last made, answered or used (sys_now). */\nstatic u32_t kel_nd6_used[LWIP_ND6_NUM_NEIGHBORS];\n#define KEL_ND6_OLD(i) ((u32_t)(sys_now() - kel_nd6_used[i]) >= KEL_NEIGHBOUR_MIN_AGE_MS)")
set(kel_lwip_nd6_old_stale_from "(neighbor_cache[i].state == ND6_STALE) &&\n        (!neighbor_cache[i].isrouter)")
set(kel_lwip_nd6_old_stale_to "${kel_lwip_nd6_old_stale_from} && KEL_ND6_OLD(i)")
set(kel_lwip_nd6_old_probe_from "(neighbor_cache[i].state == ND6_PROBE) &&\n        (!neighbor_cache[i].isrouter)")
set(kel_lwip_nd6_old_probe_to "${kel_lwip_nd6_old_probe_from} && KEL_ND6_OLD(i)")
set(kel_lwip_nd6_old_delay_from "(neighbor_cache[i].state == ND6_DELAY) &&\n        (!neighbor_cache[i].isrouter)")
set(kel_lwip_nd6_old_delay_to "${kel_lwip_nd6_old_delay_from} && KEL_ND6_OLD(i)")
set(kel_lwip_nd6_old_reachable_from "(neighbor_cache[i].state == ND6_REACHABLE) &&\n        (!neighbor_cache[i].isrouter)")
set(kel_lwip_nd6_old_reachable_to "${kel_lwip_nd6_old_reachable_from} && KEL_ND6_OLD(i)")
set(kel_lwip_nd6_keep_asking_from "  /* Next, find oldest incomplete entry without queued packets. */")
set(kel_lwip_nd6_keep_asking_to "  /* An entry still asking stays (kel_nd6_new_asking_entry gives those up). */\n  return -1;\n\n${kel_lwip_nd6_keep_asking_from}")
set(kel_lwip_nd6_spoke_from "        ip6_addr_set(&(neighbor_cache[i].next_hop_address), ip6_current_src_addr());\n")
set(kel_lwip_nd6_spoke_to "${kel_lwip_nd6_spoke_from}        kel_nd6_used[i] = sys_now();\n")
set(kel_lwip_nd6_answered_from "      neighbor_cache[i].netif = inp;\n      neighbor_cache[i].state = ND6_REACHABLE;\n")
set(kel_lwip_nd6_answered_to "${kel_lwip_nd6_answered_from}      kel_nd6_used[i] = sys_now();\n")
set(kel_lwip_nd6_hint_from "  /* Set reachability state. */\n  neighbor_cache[i].state = ND6_REACHABLE;\n")
set(kel_lwip_nd6_hint_to "${kel_lwip_nd6_hint_from}  kel_nd6_used[i] = sys_now();\n")
set(kel_lwip_nd6_use_from "  /* Now that we have a destination record, send or queue the packet. */\n")
set(kel_lwip_nd6_use_to "  kel_nd6_used[i] = sys_now();\n${kel_lwip_nd6_use_from}")
set(kel_lwip_nd6_dest_from "  /* Find oldest entry. */\n  age = 0;\n  j = LWIP_ND6_NUM_DESTINATIONS - 1;\n  for (i = 0; i < LWIP_ND6_NUM_DESTINATIONS; i++) {\n    if (destination_cache[i].age > age) {\n      j = i;\n    }\n  }")
set(kel_lwip_nd6_dest_to "  /* Find the oldest entry (the longest unused). */\n  age = 0;\n  j = 0;\n  for (i = 0; i < LWIP_ND6_NUM_DESTINATIONS; i++) {\n    if (destination_cache[i].age > age) {\n      j = i;\n      age = destination_cache[i].age;\n    }\n  }")
set(kel_lwip_nd6_mtu_from "  i = nd6_find_destination_cache_entry(ip6addr);\n  if (i >= 0) {\n    if (destination_cache[i].pmtu > 0) {")
set(kel_lwip_nd6_mtu_to "  if (ip6_addr_cmp(ip6addr, &destination_cache[nd6_cached_destination_index].destination_addr)) {\n    i = nd6_cached_destination_index;\n  } else {\n    i = nd6_find_destination_cache_entry(ip6addr);\n  }\n  if (i >= 0) {\n    if (destination_cache[i].pmtu > 0) {")
set(kel_lwip_nd6_cleanup_from "  u8_t i;\n  s8_t router_index;")
set(kel_lwip_nd6_cleanup_to "  s16_t i;\n  s8_t router_index;")
set(kel_lwip_nd6_index_from "s8_t")
set(kel_lwip_nd6_index_to "s16_t")
set(kel_lwip_nd6_mld_from "nd6_adjust_mld_membership(struct netif *netif, s16_t addr_idx")
set(kel_lwip_nd6_mld_to "nd6_adjust_mld_membership(struct netif *netif, s8_t addr_idx")
# Packets waiting for a neighbour being asked: at most KEL_ND6_QUEUE_LENGTH
# per neighbour, the oldest dropped for a new one, as Linux bounds them
# (unres_qlen). lwIP's bound is its pool of queue entries, which the C heap
# (MEMP_MEM_MALLOC) never exhausts: a flood of echo requests from a source
# that did not answer queued every reply, and one late advertisement sent
# them all at once.
set(kel_lwip_nd6_queue_from "    new_entry = (struct nd6_q_entry *)memp_malloc(MEMP_ND6_QUEUE);\n    if ((new_entry == NULL) && (neighbor_cache[neighbor_index].q != NULL)) {")
set(kel_lwip_nd6_queue_to "    int queued = 0;\n    for (r = neighbor_cache[neighbor_index].q; r != NULL; r = r->next) {\n      queued++;\n    }\n    new_entry = NULL;\n    if (queued < KEL_ND6_QUEUE_LENGTH) {\n      new_entry = (struct nd6_q_entry *)memp_malloc(MEMP_ND6_QUEUE);\n    }\n    if ((new_entry == NULL) && (neighbor_cache[neighbor_index].q != NULL)) {")
# An unsolicited advertisement that overrides a neighbour's address with
# another leaves the entry stale (RFC 4861, 7.2.5, as Linux does): probed
# once used, and found out when the new address does not answer; lwIP kept
# it reachable. One for an address of the stack fails only a tentative one
# (RFC 4862, 5.4.4; Linux only logs it): lwIP marked even an address in use
# duplicate, so one frame took the stack's address.
set(kel_lwip_nd6_override_from "        if (na_hdr->flags & ND6_FLAG_OVERRIDE) {\n          MEMCPY(neighbor_cache[i].lladdr, lladdr_opt->addr, inp->hwaddr_len);\n        }\n      }\n    } else {")
set(kel_lwip_nd6_override_to "        if ((na_hdr->flags & ND6_FLAG_OVERRIDE) &&\n            (memcmp(neighbor_cache[i].lladdr, lladdr_opt->addr, inp->hwaddr_len) != 0)) {\n          MEMCPY(neighbor_cache[i].lladdr, lladdr_opt->addr, inp->hwaddr_len);\n          if (neighbor_cache[i].state != ND6_INCOMPLETE) {\n            neighbor_cache[i].state = ND6_STALE;\n          }\n        }\n      }\n    } else {")
set(kel_lwip_nd6_dad_from "        if (!ip6_addr_isinvalid(netif_ip6_addr_state(inp, i)) &&\n            !ip6_addr_isduplicated(netif_ip6_addr_state(inp, i)) &&\n            ip6_addr_cmp(&target_address, netif_ip6_addr(inp, i))) {\n          /* We are using a duplicate address. */\n          nd6_duplicate_addr_detected(inp, i);\n")
set(kel_lwip_nd6_dad_to "        if (ip6_addr_cmp(&target_address, netif_ip6_addr(inp, i)) &&\n            !ip6_addr_isinvalid(netif_ip6_addr_state(inp, i))) {\n          if (ip6_addr_istentative(netif_ip6_addr_state(inp, i))) {\n            nd6_duplicate_addr_detected(inp, i);\n          }\n")
kel_lwip_mend(FILE src/core/ipv6/nd6.c PAIRS kel_lwip_ptb_from kel_lwip_ptb_to kel_lwip_redirect_from kel_lwip_redirect_to
              kel_lwip_nd6_failed_from kel_lwip_nd6_failed_to kel_lwip_nd6_asking_from kel_lwip_nd6_asking_to
              kel_lwip_nd6_recycle_from kel_lwip_nd6_recycle_to kel_lwip_nd6_next_hop_from kel_lwip_nd6_next_hop_to
              kel_lwip_nd6_used_from kel_lwip_nd6_used_to kel_lwip_nd6_old_stale_from kel_lwip_nd6_old_stale_to
              kel_lwip_nd6_old_probe_from kel_lwip_nd6_old_probe_to kel_lwip_nd6_old_delay_from kel_lwip_nd6_old_delay_to
              kel_lwip_nd6_old_reachable_from kel_lwip_nd6_old_reachable_to
              kel_lwip_nd6_keep_asking_from kel_lwip_nd6_keep_asking_to kel_lwip_nd6_spoke_from kel_lwip_nd6_spoke_to
              kel_lwip_nd6_answered_from kel_lwip_nd6_answered_to kel_lwip_nd6_hint_from kel_lwip_nd6_hint_to
              kel_lwip_nd6_use_from kel_lwip_nd6_use_to kel_lwip_nd6_dest_from kel_lwip_nd6_dest_to
              kel_lwip_nd6_mtu_from kel_lwip_nd6_mtu_to kel_lwip_nd6_cleanup_from kel_lwip_nd6_cleanup_to
              kel_lwip_nd6_index_from kel_lwip_nd6_index_to
              kel_lwip_nd6_mld_from kel_lwip_nd6_mld_to kel_lwip_nd6_queue_from kel_lwip_nd6_queue_to
              kel_lwip_nd6_override_from kel_lwip_nd6_override_to kel_lwip_nd6_dad_from kel_lwip_nd6_dad_to)

# The port's mailbox wakes one waiter when it goes from empty to not empty,
# and its semaphore counts no further: with several threads waiting on one
# mailbox (receives on one socket, and the wake-ups a close posts, one per
# waiter) the messages after the first stay unfetched while the others
# sleep on. A fetch that leaves messages behind passes the wake-up on.
set(kel_lwip_mbox_from "mbox->first++;\n")
set(kel_lwip_mbox_to "mbox->first++;\n  if (mbox->first != mbox->last) {\n    sys_sem_signal(&mbox->not_empty);\n  }\n")
kel_lwip_mend(FILE port/sys_arch.c PAIRS kel_lwip_mbox_from kel_lwip_mbox_to)

# A TCP peek sees the first buffer queued only, however much more is
# queued behind it: a loop that peeks until a header is there never ends.
# A peek joins what is queued behind to the data it keeps, without
# waiting, up to the length asked. Unread data never exceeds the receive
# window (which fits a buffer chain's 16-bit length): lwIP opens the window
# only for what was read.
# A receive that has data and meets an error (a reset) returns the data
# and counts on the error being reported by the next receive; but fetching
# it may have cleared the connection's pending error, and the next receive
# then reports an orderly end. The error is kept pending.
# The kit holds a socket while it looks at its netconn after a call
# (kel_socket_hold, kel_socket_release: lwIP's own use count), as the last
# receive of a closed socket frees the netconn without the core lock.
set(kel_lwip_peek_from "    if (recv_left > p->tot_len) {\n      copylen = p->tot_len;")
set(kel_lwip_peek_to "    if (flags & MSG_PEEK) {\n      p = kel_peek_gather(sock, p, recv_left);\n    }\n    if (recv_left > p->tot_len) {\n      copylen = p->tot_len;")
set(kel_lwip_keep_from "        if (recvd > 0) {\n          /* already received data, return that")
set(kel_lwip_keep_to "        if (recvd > 0) {\n          kel_keep_error(sock->conn, err);\n          /* already received data, return that")
set(kel_lwip_peek_fn_from "static ssize_t\nlwip_recv_tcp(struct lwip_sock *sock, void *mem, size_t len, int flags)\n{")
set(kel_lwip_peek_fn_to "struct lwip_sock *\nkel_socket_hold(int s)\n{\n  return tryget_socket(s);\n}\n\nvoid\nkel_socket_release(struct lwip_sock *sock)\n{\n  done_socket(sock);\n}\n\nstatic void\nkel_keep_error(struct netconn *conn, err_t err)\n{\n  SYS_ARCH_DECL_PROTECT(lev);\n  if (err == ERR_WOULDBLOCK || err == ERR_CONN) {\n    return;\n  }\n  SYS_ARCH_PROTECT(lev);\n  if (conn->pending_err == ERR_OK) {\n    conn->pending_err = err;\n  }\n  SYS_ARCH_UNPROTECT(lev);\n}\n\n#if TCP_WND > 0xFFFF\n#error \"a peek joins at most a receive window in one buffer chain\"\n#endif\nstatic struct pbuf *\nkel_peek_gather(struct lwip_sock *sock, struct pbuf *p, ssize_t wanted)\n{\n  while (p->tot_len < wanted) {\n    struct pbuf *more = NULL;\n    err_t err = netconn_recv_tcp_pbuf_flags(sock->conn, &more, NETCONN_NOAUTORCVD | NETCONN_DONTBLOCK | NETCONN_NOFIN);\n    if (err != ERR_OK || more == NULL) {\n      kel_keep_error(sock->conn, err);\n      break;\n    }\n    pbuf_cat(p, more);\n  }\n  return p;\n}\n\nstatic ssize_t\nlwip_recv_tcp(struct lwip_sock *sock, void *mem, size_t len, int flags)\n{")
kel_lwip_mend(FILE src/api/sockets.c PAIRS kel_lwip_peek_from kel_lwip_peek_to kel_lwip_keep_from kel_lwip_keep_to
              kel_lwip_peek_fn_from kel_lwip_peek_fn_to)

add_library(kel_lwip STATIC ${kel_lwip_sources})
target_include_directories(kel_lwip SYSTEM PUBLIC
  ${CMAKE_CURRENT_SOURCE_DIR}/lwip
  ${KEL_LWIP_DIR}/src/include
  ${KEL_LWIP_DIR}/port/include)
# Third-party code: its own warnings are not ours to fix.
target_compile_options(kel_lwip PRIVATE -w)
# The port's blocking waits are wrapped by the kit lock (KitLock.cpp), which
# releases the lock while its owner waits. Its protection lock is replaced
# (KitLock.cpp): it reads its owner without holding it.
set_source_files_properties(${CMAKE_CURRENT_BINARY_DIR}/lwip-mended/sys_arch.c PROPERTIES COMPILE_DEFINITIONS
  "sys_arch_sem_wait=lwip_port_sem_wait;sys_arch_mbox_fetch=lwip_port_mbox_fetch;\
sys_arch_protect=lwip_port_protect;sys_arch_unprotect=lwip_port_unprotect")
set_target_properties(kel_lwip PROPERTIES C_VISIBILITY_PRESET hidden)
target_link_libraries(kel_lwip PUBLIC Threads::Threads)
target_link_libraries(kel_lwip PUBLIC kel_tcpip_port)
