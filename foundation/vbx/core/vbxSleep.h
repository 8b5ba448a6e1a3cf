#pragma once

namespace kel::vbx {

// Sleeps ms milliseconds on the monotonic clock, resuming after signals.
void SleepMilliseconds(unsigned ms);

}  // namespace kel::vbx
