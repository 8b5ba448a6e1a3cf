#!/usr/bin/python3
"""Asks kelvrnipstackd for one stack instance identifier with python3-thrift
and prints it: take_instance_id.py HOLDER_PID"""
import sys

from thrift.protocol import TBinaryProtocol
from thrift.Thrift import TMessageType, TType
from thrift.transport import TSocket, TTransport

# The daemon's abstract name, padded with NUL bytes to the whole sun_path.
ENDPOINT = "\0kelvrnipstacksIpStackMgr"
ENDPOINT += "\0" * (108 - len(ENDPOINT))


def main():
    transport = TTransport.TFramedTransport(TSocket.TSocket(unix_socket=ENDPOINT))
    protocol = TBinaryProtocol.TBinaryProtocol(transport)
    transport.open()
    protocol.writeMessageBegin("GetUnusedStackInstanceId", TMessageType.CALL, 1)
    protocol.writeStructBegin("IpStackMgr_GetUnusedStackInstanceId_pargs")
    protocol.writeFieldBegin("processId", TType.I64, 1)
    protocol.writeI64(int(sys.argv[1]))
    protocol.writeFieldEnd()
    protocol.writeFieldStop()
    protocol.writeStructEnd()
    protocol.writeMessageEnd()
    transport.flush()

    name, kind, seqid = protocol.readMessageBegin()
    if kind != TMessageType.REPLY or name != "GetUnusedStackInstanceId" or seqid != 1:
        sys.exit("unexpected reply %r %r %r" % (name, kind, seqid))
    protocol.readStructBegin()
    _, ftype, fid = protocol.readFieldBegin()
    if ftype != TType.I16 or fid != 0:
        sys.exit("no success field: type %r id %r" % (ftype, fid))
    print(protocol.readI16())
    transport.close()


if __name__ == "__main__":
    main()
