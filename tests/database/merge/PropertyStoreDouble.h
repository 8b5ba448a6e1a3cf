#pragma once
// A stand-in for the class property readers and the property writer, over
// the cache schema, for the properties the merge tests look at:
//   cluster   comment, baud rate (and name, written)
//   frame     comment, ID, payload length, PDU list (written), PDU start and
//             update bits
//   PDU       name, comment, payload length, static signals, subframes
//   signal    name, comment, start bit
//   subframe  name, multiplexer value, dynamic signals
//   ECU       comment, transmitted and received frames (written)
//   schedule  name, comment, priority
//   entry     name, delay, frames, collision-resolving schedule
// Anything else reads and writes as not served (0xBFF6308D).
namespace mergetest {

void installPropertyStoreDouble();
void removePropertyStoreDouble();

}  // namespace mergetest
