// The double's one call that differs between platforms: waiting a scripted time.
#pragma once

// Sleeps for ms milliseconds, whatever signals arrive meanwhile; returns when the time is up.
void double_sleep_ms(unsigned ms);
