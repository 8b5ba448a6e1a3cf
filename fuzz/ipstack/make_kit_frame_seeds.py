#!/usr/bin/python3
# Writes the header-kind seeds of the kit frame targets: every IPv6 extension
# header alone, repeated, nested and out of order, options at the limits of
# their header, and each ICMP and ICMPv6 error kind quoting a packet of ours,
# into fuzz/seeds/kit_frames (one frame a file) and the nested-fragment
# sequences into fuzz/seeds/kit_frame_sequences (KitFrameSequenceFuzzer.cpp).
# The kit device is 02:00:00:00:00:01, 10.0.0.1 and 2001::1 (KitFuzzDevice.h).
#   /usr/bin/python3 fuzz/ipstack/make_kit_frame_seeds.py
import os
import struct

from scapy.all import (ARP, ICMP, IP, TCP, UDP, Dot1Q, Ether, ICMPv6DestUnreach, ICMPv6EchoRequest,
                       ICMPv6MLQuery, ICMPv6MLReport, ICMPv6ND_NA, ICMPv6ND_NS, ICMPv6ND_RA,
                       ICMPv6ND_Redirect, ICMPv6NDOptDstLLAddr, ICMPv6NDOptMTU,
                       ICMPv6NDOptRedirectedHdr, ICMPv6NDOptPrefixInfo, ICMPv6NDOptSrcLLAddr,
                       ICMPv6PacketTooBig, ICMPv6ParamProblem, ICMPv6TimeExceeded, IPerror, IPv6,
                       IPv6ExtHdrDestOpt, IPv6ExtHdrFragment, IPv6ExtHdrHopByHop, IPv6ExtHdrRouting,
                       IPv6ExtHdrSegmentRouting, Jumbo, PadN, Raw, RouterAlert, HAO, TCPerror, UDPerror,
                       )
from scapy.contrib.igmp import IGMP

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'seeds')
OURS_MAC, PEER_MAC = '02:00:00:00:00:01', '02:00:00:00:00:02'
OURS4, PEER4, OURS6, PEER6 = '10.0.0.1', '10.0.0.2', '2001::1', '2001::2'


def eth():
    return Ether(src=PEER_MAC, dst=OURS_MAC)


def to_us6(nh=None):
    return IPv6(src=PEER6, dst=OURS6) if nh is None else IPv6(src=PEER6, dst=OURS6, nh=nh)


def udp6(sport=5000, data=b'seed'):
    return bytes(to_us6() / UDP(sport=sport, dport=7) / data)[40:]


def raw_option_header(next_header, body):
    # An options header of raw bytes: next header, length, then `body`
    # (6, 14, ... bytes) as it stands, limits and all.
    return bytes([next_header, (len(body) + 2) // 8 - 1]) + body


def frames():
    f = {}
    udp = UDP(sport=5000, dport=7) / b'seed'
    # Extension headers one by one, with each option kind.
    f['ipv6_hbh_padn'] = eth() / to_us6() / IPv6ExtHdrHopByHop(options=[PadN(optdata=b'\0' * 4)]) / udp
    f['ipv6_hbh_router_alert'] = eth() / to_us6() / IPv6ExtHdrHopByHop(options=[RouterAlert()]) / udp
    f['ipv6_hbh_jumbo'] = eth() / to_us6() / IPv6ExtHdrHopByHop(options=[Jumbo(jumboplen=70000)]) / udp
    for action in range(4):
        body = bytes([action << 6 | 0x1e, 4, 0, 0, 0, 0])
        f['ipv6_hbh_unknown_action%d' % action] = eth() / to_us6(0) / Raw(raw_option_header(17, body)) / udp
        f['ipv6_dst_unknown_action%d' % action] = eth() / to_us6(60) / Raw(raw_option_header(17, body)) / udp
    f['ipv6_dst_home_address'] = eth() / to_us6() / IPv6ExtHdrDestOpt(options=[HAO(hoa='2001::9')]) / udp
    # Options at the limits of their header: one byte too long, a length
    # byte past the end, a Pad1 run, the longest header (255).
    f['ipv6_dst_option_past_end'] = eth() / to_us6(60) / Raw(raw_option_header(17, bytes([1, 5, 0, 0, 0, 0]))) / udp
    f['ipv6_dst_option_length_byte_outside'] = eth() / to_us6(60) / Raw(
        raw_option_header(17, bytes([1, 3, 0, 0, 0, 0x1e]))) / udp
    f['ipv6_hbh_option_past_end'] = eth() / to_us6(0) / Raw(raw_option_header(17, bytes([1, 200, 0, 0, 0, 0]))) / udp
    f['ipv6_dst_pad1_run'] = eth() / to_us6(60) / Raw(raw_option_header(17, bytes(14))) / udp
    f['ipv6_dst_longest'] = eth() / to_us6(60) / Raw(bytes([17, 160]) + bytes([1, 255]) + bytes(255) +
                                                     bytes([1, 255]) + bytes(255) + bytes([1, 255]) +
                                                     bytes(255) + bytes([1, 255]) + bytes(255) +
                                                     bytes([1, 248 - 4]) + bytes(248 - 4)) / udp
    # Routing: segments left 0 and not, each type, odd length.
    for kind in (0, 2, 3, 4, 253):
        for left in (0, 1):
            header = Raw(bytes([17, 2, kind, left]) + bytes(20))
            f['ipv6_routing_type%d_left%d' % (kind, left)] = eth() / to_us6(43) / header / udp
    f['ipv6_routing_odd_length'] = eth() / to_us6(43) / Raw(bytes([17, 1, 2, 1]) + bytes(12)) / udp
    f['ipv6_routing_segment'] = eth() / to_us6() / IPv6ExtHdrSegmentRouting(addresses=[OURS6]) / udp
    # Fragment headers: atomic, repeated, after and before the others.
    f['ipv6_fragment_atomic'] = eth() / to_us6() / IPv6ExtHdrFragment(offset=0, m=0, id=1) / udp
    f['ipv6_fragment_atomic_twice'] = (eth() / to_us6() / IPv6ExtHdrFragment(offset=0, m=0, id=1) /
                                       IPv6ExtHdrFragment(offset=0, m=0, id=2) / udp)
    f['ipv6_fragment_atomic_then_first'] = (eth() / to_us6() / IPv6ExtHdrFragment(offset=0, m=0, id=1) /
                                            IPv6ExtHdrFragment(offset=0, m=1, id=2) / Raw(udp6()[:8]))
    f['ipv6_fragment_odd_length'] = eth() / to_us6() / IPv6ExtHdrFragment(offset=0, m=1, id=3) / Raw(bytes(13))
    f['ipv6_chain_all'] = (eth() / to_us6() / IPv6ExtHdrHopByHop(options=[RouterAlert()]) /
                           IPv6ExtHdrDestOpt(options=[PadN(optdata=b'\0' * 4)]) /
                           IPv6ExtHdrRouting(addresses=[], segleft=0) /
                           IPv6ExtHdrFragment(offset=0, m=0, id=4) /
                           IPv6ExtHdrDestOpt(options=[PadN(optdata=b'\0' * 4)]) / udp)
    f['ipv6_hbh_not_first'] = (eth() / to_us6() / IPv6ExtHdrDestOpt() / IPv6ExtHdrHopByHop() / udp)
    f['ipv6_hbh_twice'] = (eth() / to_us6() / IPv6ExtHdrHopByHop() / IPv6ExtHdrHopByHop() / udp)
    f['ipv6_dst_repeated'] = (eth() / to_us6() / IPv6ExtHdrDestOpt() / IPv6ExtHdrDestOpt() /
                              IPv6ExtHdrDestOpt() / udp)
    f['ipv6_no_next_header'] = eth() / to_us6(59) / Raw(b'after none')
    for number, name in ((50, 'esp'), (51, 'ah'), (135, 'mobility'), (253, 'experimental')):
        f['ipv6_next_%s' % name] = eth() / to_us6(number) / Raw(bytes(24))
    f['ipv6_header_only_truncated_options'] = eth() / to_us6(60) / Raw(bytes([17, 3]))
    # UDP length fields that disagree with the data.
    for version, ip in (('4', IP(src=PEER4, dst=OURS4)), ('6', to_us6())):
        f['udp%s_length_short' % version] = eth() / ip / UDP(sport=5000, dport=7, len=50) / bytes(92)
        f['udp%s_length_long' % version] = eth() / ip / UDP(sport=5000, dport=7, len=150) / bytes(92)
        f['udp%s_length_below_header' % version] = eth() / ip / UDP(sport=5000, dport=7, len=4) / bytes(8)
    # ICMPv6 errors, each quoting a packet of ours (UDP and TCP).
    quoted6_udp = IPv6(src=OURS6, dst=PEER6) / UDP(sport=7, dport=5000) / bytes(16)
    quoted6_tcp = IPv6(src=OURS6, dst=PEER6) / TCP(sport=7, dport=5000, flags='A')
    for mtu in (0, 8, 1279, 1280, 1500, 65536):
        f['icmp6_too_big_%d' % mtu] = eth() / to_us6() / ICMPv6PacketTooBig(mtu=mtu) / quoted6_tcp
    f['icmp6_too_big_short_quote'] = eth() / to_us6() / ICMPv6PacketTooBig(mtu=1280) / Raw(bytes(bytes(quoted6_tcp)[:20]))
    for code in range(7):
        f['icmp6_unreachable_%d' % code] = eth() / to_us6() / ICMPv6DestUnreach(code=code) / quoted6_udp
    for code in (0, 1):
        f['icmp6_time_exceeded_%d' % code] = eth() / to_us6() / ICMPv6TimeExceeded(code=code) / quoted6_tcp
    for code in (0, 1, 2, 3):
        f['icmp6_parameter_%d' % code] = eth() / to_us6() / ICMPv6ParamProblem(code=code, ptr=6) / quoted6_udp
    f['icmp6_echo_request'] = eth() / to_us6() / ICMPv6EchoRequest(id=1, seq=1, data=b'ping')
    # Neighbour discovery and MLD.
    f['nd_solicitation'] = (eth() / IPv6(src=PEER6, dst='ff02::1:ff00:1', hlim=255) / ICMPv6ND_NS(tgt=OURS6) /
                            ICMPv6NDOptSrcLLAddr(lladdr=PEER_MAC))
    f['nd_advertisement'] = eth() / IPv6(src=PEER6, dst=OURS6, hlim=255) / ICMPv6ND_NA(tgt=PEER6, R=0, S=1, O=1)
    f['nd_router_advertisement'] = (eth() / IPv6(src='fe80::2', dst='ff02::1', hlim=255) / ICMPv6ND_RA() /
                                    ICMPv6NDOptSrcLLAddr(lladdr=PEER_MAC) / ICMPv6NDOptMTU(mtu=1280) /
                                    ICMPv6NDOptPrefixInfo(prefix='2001:5::', prefixlen=64))
    f['nd_redirect'] = (eth() / IPv6(src='fe80::2', dst=OURS6, hlim=255) /
                        ICMPv6ND_Redirect(tgt='fe80::3', dst=PEER6))
    f['mld_query'] = eth() / IPv6(src='fe80::2', dst='ff02::1', hlim=1) / ICMPv6MLQuery()
    f['mld_report'] = eth() / IPv6(src='fe80::2', dst='ff02::1', hlim=1) / ICMPv6MLReport(mladdr='ff02::1')
    # ICMPv4 errors quoting a packet of ours, and the other kinds.
    quoted4 = IPerror(src=OURS4, dst=PEER4) / TCPerror(sport=7, dport=5000)
    quoted4_udp = IPerror(src=OURS4, dst=PEER4) / UDPerror(sport=7, dport=5000)
    for code in (0, 1, 2, 3, 4, 13):
        f['icmp_unreachable_%d' % code] = (eth() / IP(src=PEER4, dst=OURS4) /
                                           ICMP(type=3, code=code, nexthopmtu=8) / quoted4)
    f['icmp_unreachable_udp'] = eth() / IP(src=PEER4, dst=OURS4) / ICMP(type=3, code=3) / quoted4_udp
    for kind, name in ((4, 'source_quench'), (5, 'redirect'), (11, 'time_exceeded'), (12, 'parameter'),
                       (13, 'timestamp'), (8, 'echo_request')):
        f['icmp_%s' % name] = eth() / IP(src=PEER4, dst=OURS4) / ICMP(type=kind) / quoted4
    f['icmp_short_quote'] = eth() / IP(src=PEER4, dst=OURS4) / ICMP(type=3, code=4) / Raw(bytes(12))
    f['igmp_query'] = eth() / IP(src=PEER4, dst='224.0.0.1', ttl=1) / IGMP(type=0x11)
    f['ipv4_options'] = eth() / IP(src=PEER4, dst=OURS4, options=b'\x94\x04\x00\x00\x07\x07\x04\x00') / udp
    f['ipv4_fragment_first'] = eth() / IP(src=PEER4, dst=OURS4, flags=1, id=9) / UDP(sport=5, dport=7) / bytes(16)
    f['ipv4_mixed_protocol_second'] = eth() / IP(src=PEER4, dst=OURS4, proto=6, frag=3, id=9) / bytes(16)
    f['arp_reply'] = eth() / ARP(op=2, hwsrc=PEER_MAC, psrc=PEER4, hwdst=OURS_MAC, pdst=OURS4)
    f['tcp_options'] = (eth() / IP(src=PEER4, dst=OURS4) /
                        TCP(sport=5000, dport=80, flags='S', options=[('MSS', 0), ('WScale', 14), ('SAckOK', b''),
                                                                      ('Timestamp', (1, 0)), ('NOP', None)]))
    f['tcp6_syn'] = eth() / to_us6() / TCP(sport=5000, dport=80, flags='S')
    f['vlan_udp6'] = Ether(src=PEER_MAC, dst=OURS_MAC) / Dot1Q(vlan=5) / to_us6() / udp
    # Checksums that do not match (and UDP over IPv6 without one).
    f['ipv4_bad_header_checksum'] = eth() / IP(src=PEER4, dst=OURS4, chksum=0x1234) / udp
    f['udp4_bad_checksum'] = eth() / IP(src=PEER4, dst=OURS4) / UDP(sport=5000, dport=7, chksum=0x1234) / b'seed'
    f['udp6_bad_checksum'] = eth() / to_us6() / UDP(sport=5000, dport=7, chksum=0x1234) / b'seed'
    f['udp6_zero_checksum'] = eth() / to_us6() / Raw(udp6()[:6] + b'\0\0' + udp6()[8:])
    f['tcp_bad_checksum'] = eth() / IP(src=PEER4, dst=OURS4) / TCP(sport=5000, dport=80, flags='S', chksum=0x1234)
    f['tcp6_bad_checksum'] = eth() / to_us6() / TCP(sport=5000, dport=80, flags='S', chksum=0x1234)
    f['icmp_bad_checksum'] = eth() / IP(src=PEER4, dst=OURS4) / ICMP(id=1, chksum=0x1234)
    f['icmp6_bad_checksum'] = eth() / to_us6() / ICMPv6EchoRequest(id=1, cksum=0x1234)
    # Redirects: with the target's link address, an option of length 0, to
    # the destination itself, quoting the redirected packet, not from the
    # link (hop limit below 255).
    redirect = IPv6(src='fe80::2', dst=OURS6, hlim=255)
    f['nd_redirect_target_lladdr'] = (eth() / redirect / ICMPv6ND_Redirect(tgt='fe80::3', dst=PEER6) /
                                      ICMPv6NDOptDstLLAddr(lladdr='02:00:00:00:0d:ad'))
    f['nd_redirect_option_length_0'] = (eth() / redirect / ICMPv6ND_Redirect(tgt='fe80::3', dst=PEER6) /
                                        Raw(bytes([2, 0, 0, 0, 0, 0, 0, 0])))
    f['nd_redirect_to_destination'] = (eth() / redirect / ICMPv6ND_Redirect(tgt=PEER6, dst=PEER6) /
                                       ICMPv6NDOptDstLLAddr(lladdr='02:00:00:00:0d:ad'))
    f['nd_redirect_redirected_header'] = (eth() / redirect / ICMPv6ND_Redirect(tgt='fe80::3', dst=PEER6) /
                                          ICMPv6NDOptRedirectedHdr(pkt=bytes(quoted6_udp)))
    f['nd_redirect_hop_limit_64'] = (eth() / IPv6(src='fe80::2', dst=OURS6, hlim=64) /
                                     ICMPv6ND_Redirect(tgt='fe80::3', dst=PEER6))
    # TCP options at their limits, and SYNs that carry data.
    def syn(ip, raw=b'', options=(), data=b''):
        t = TCP(sport=5000, dport=80, flags='S', seq=1000, options=list(options))
        if raw:
            t.dataofs = 5 + len(raw) // 4
        return eth() / ip / t / Raw(raw + data) if raw or data else eth() / ip / t
    to_us4 = IP(src=PEER4, dst=OURS4)
    f['tcp_options_40_bytes'] = syn(to_us4, options=[('MSS', 1460), ('SAckOK', b''), ('Timestamp', (1, 0)),
                                                     ('WScale', 14)] + [('NOP', None)] * 10 + [('EOL', None)])
    f['tcp_option_past_header'] = syn(to_us4, raw=bytes([1, 1, 2, 4]))
    f['tcp_option_length_0'] = syn(to_us4, raw=bytes([1, 1, 8, 0]))
    f['tcp_option_length_1'] = syn(to_us4, raw=bytes([2, 1, 0, 0]))
    f['tcp_option_unknown_longest'] = syn(to_us4, raw=bytes([99, 40]) + bytes(38))
    f['tcp_mss_65535_wscale_255'] = syn(to_us4, options=[('MSS', 65535), ('WScale', 255)])
    f['tcp_sack_blocks'] = syn(to_us4, options=[('SAck', (1, 2, 3, 4, 5, 6, 7, 8)), ('NOP', None), ('NOP', None)])
    f['tcp_syn_data'] = syn(to_us4, data=b'SYNDATA')
    f['tcp6_syn_data'] = syn(to_us6(), data=b'SYNDATA')
    f['tcp6_options_40_bytes'] = syn(to_us6(), raw=bytes([2, 4, 5, 0xb4, 3, 3, 14, 4, 2]) + bytes([1] * 31))
    return f


def sequence_fragment(ipv6, more, ident, offset, length, protocol, literal, fill=0):
    # One fragment record of KitFrameSequenceFuzzer.cpp.
    return (bytes([2 if ipv6 else 1, 1 if more else 0, ident]) + struct.pack('>HH', offset, length) +
            bytes([protocol, 0, len(literal)]) + literal + bytes([fill]))


def sequences():
    s = {}
    inner_atomic = bytes(IPv6ExtHdrFragment(nh=17, offset=0, m=0, id=7)) + udp6()
    s['ipv6_nested_atomic'] = (sequence_fragment(True, True, 1, 0, 8, 44, inner_atomic[:8]) +
                               sequence_fragment(True, False, 1, 1, len(inner_atomic) - 8, 44, inner_atomic[8:]))
    # Each outer datagram carries one fragment of an inner datagram.
    payload = udp6(data=bytes(24))
    inner_first = bytes(IPv6ExtHdrFragment(nh=17, offset=0, m=1, id=8)) + payload[:16]
    inner_last = bytes(IPv6ExtHdrFragment(nh=17, offset=2, m=0, id=8)) + payload[16:]
    seq = b''
    for ident, inner in ((2, inner_first), (3, inner_last)):
        seq += sequence_fragment(True, True, ident, 0, 8, 44, inner[:8])
        seq += sequence_fragment(True, False, ident, 1, len(inner) - 8, 44, inner[8:])
    s['ipv6_nested_two'] = seq
    dst_then_udp = bytes([17, 0, 1, 4, 0, 0, 0, 0]) + udp6()
    s['ipv6_fragment_then_options'] = (sequence_fragment(True, True, 4, 0, 8, 60, dst_then_udp[:8]) +
                                       sequence_fragment(True, False, 4, 1, len(dst_then_udp) - 8, 60,
                                                         dst_then_udp[8:]))
    bad_options = bytes([17, 0, 1, 9, 0, 0, 0, 0]) + udp6()
    s['ipv6_fragment_then_long_option'] = (sequence_fragment(True, True, 5, 0, 8, 60, bad_options[:8]) +
                                           sequence_fragment(True, False, 5, 1, len(bad_options) - 8, 60,
                                                             bad_options[8:]))
    s['ipv4_mixed_protocols'] = (sequence_fragment(False, True, 6, 0, 24, 17, b'') +
                                 sequence_fragment(False, False, 6, 3, 24, 6, b''))
    s['ipv6_overlap_tail'] = (sequence_fragment(True, True, 9, 0, 32, 17, udp6(data=bytes(40))[:32]) +
                              sequence_fragment(True, False, 9, 3, 24, 17, b''))
    return s


def main():
    for name, frame in frames().items():
        with open(os.path.join(ROOT, 'kit_frames', name), 'wb') as out:
            out.write(bytes(frame))
    for name, data in sequences().items():
        with open(os.path.join(ROOT, 'kit_frame_sequences', name), 'wb') as out:
            out.write(data)


if __name__ == '__main__':
    main()
