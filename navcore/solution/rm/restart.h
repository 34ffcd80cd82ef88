// Engine restart: stops the session, quiets the chip, forgets the stored
// records that the restart type says to forget (with the NV image's restart
// marks, so that the next load forgets them too) and writes the NV image at
// once. Engine thread.
#pragma once

// Types of the host's restart commands.
enum { RESTART_HOT = 1, RESTART_WARM = 2, RESTART_COLD = 3, RESTART_FULL = 4, RESTART_AGPS5 = 5, RESTART_AGPS = 6 };

// Any other type restarts like a hot one.
void ruk_restart(int type);
