/*
 * Waits through the Win32 Sleep, which takes milliseconds directly.
 */
#include "sleep.h"

#include <windows.h>

void double_sleep_ms(unsigned ms)
{
    Sleep(ms);
}
