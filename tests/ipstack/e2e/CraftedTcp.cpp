/*
 * Builds Python source text in which one packet socket, opened as the prelude runs, carries both
 * directions. Hand-packed Ethernet frames go out through it, and the stack's replies are read back
 * from it. The script's own code must follow this text, since it uses the names defined here.
 */
#include "CraftedTcp.h"

#include "KitStackFixture.h"

namespace kite2e {

std::string CraftedTcpPrelude(uint16_t port) {
    // Becomes the destination port literal in the Python send(); the `to` inside answer() is that
    // function's own parameter.
    const std::string to = std::to_string(port);
    // Checksums are summed with their field zero, then spliced in. With 3 data bytes the TCP part
    // is 23 bytes, 35 with the pseudo-header, padded to 36 for the sum only. answer() skips
    // outgoing frames because a packet socket also sees what its host sends, and it discards
    // segments that `accept` rejects, so a later call cannot find them.
    return "import socket,struct,time\n"
           "def total(b):\n"
           "    b+=b'\\0'*(len(b)%2)\n"
           "    s=sum(struct.unpack('!%dH'%(len(b)//2),b))\n"
           "    while s>>16: s=(s&0xffff)+(s>>16)\n"
           "    return (~s)&0xffff\n"
           "mac=bytes.fromhex('" + std::string(kConfiguredMac) + "'.replace(':',''))\n"
           "raw=socket.socket(socket.AF_PACKET,socket.SOCK_RAW,socket.htons(3))\n"
           "raw.bind(('" + kTap + "',0))\n"
           "own=raw.getsockname()[4]\n"
           "me=socket.inet_aton('192.0.2.60')\n"
           "answered={me}\n"
           "stack=socket.inet_aton('" + kStackIpv4 + "')\n"
           "def send(src,sport,seq,ack,fl,data=b''):\n"
           "    tcp=struct.pack('!HHIIBBHHH',sport," + to + ",seq&0xffffffff,ack&0xffffffff,5<<4,fl,8192,0,0)+data\n"
           "    tcp=tcp[:16]+struct.pack('!H',total(src+stack+struct.pack('!BBH',0,6,len(tcp))+tcp))+tcp[18:]\n"
           "    ip=struct.pack('!BBHHHBBH4s4s',0x45,0,20+len(tcp),1,0,64,6,0,src,stack)\n"
           "    ip=ip[:10]+struct.pack('!H',total(ip))+ip[12:]\n"
           "    raw.send(mac+own+b'\\x08\\x00'+ip+tcp)\n"
           "def arp(op,dmac,tmac,sip,tip):\n"
           "    raw.send(dmac+own+b'\\x08\\x06'+struct.pack('!HHBBH6s4s6s4s',1,0x800,6,4,op,own,sip,tmac,tip))\n"
           "def answer(to,accept):\n"
           "    deadline=time.monotonic()+30\n"
           "    raw.settimeout(1)\n"
           "    while time.monotonic()<deadline:\n"
           "        try: f,a=raw.recvfrom(2048)\n"
           "        except socket.timeout: continue\n"
           "        if a[2]==socket.PACKET_OUTGOING: continue\n"
           "        if f[12:14]==b'\\x08\\x06' and f[20:22]==b'\\0\\x01' and f[38:42] in answered:\n"
           "            arp(2,f[22:28],f[22:28],f[38:42],f[28:32])\n"
           "        if f[12:14]!=b'\\x08\\x00' or f[23]!=6 or f[26:30]!=stack or f[30:34]!=to: continue\n"
           "        t=14+(f[14]&15)*4\n"
           "        dport,seq,ack=struct.unpack('!HII',f[t+2:t+12])\n"
           "        if accept(f[t+13],seq,ack,dport): return f[t+13],seq,ack,dport\n"
           "    raise SystemExit('no answer')\n";
}

}  // namespace kite2e
