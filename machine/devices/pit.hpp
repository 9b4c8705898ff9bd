// The 8253/8254 programmable interval timer (ports 40h-43h), channel 0 only, after
// Intel's 8254 datasheet: the 1.193182 MHz input divided by the programmed count (0 meaning
// 65536, the BIOS's 18.2 Hz) raises IRQ 0 in mode 2 or 3. A host thread with a timerfd
// stands for the chip; it runs only once a program needs ticks (it hooks INT 08h or 1Ch, or
// programs the chip), so programs that never look at the clock are never interrupted.
// Internal.
#pragma once

namespace pc::pit {

void install();   // attaches the ports and watches INT 08h/1Ch hooks (boot, main thread)
void shutdown();  // stops the ticking (program end)

}  // namespace pc::pit
