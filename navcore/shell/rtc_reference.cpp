// No RTC reference is kept until the navigation records are stored.
#include "shell/rtc_reference.h"

int rtc_reference_get(int16_t*, double*, double*) { return 0; }
