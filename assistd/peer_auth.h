// Which local users may be the daemon's client. The setting is the
// environment variable ASSISTD_ALLOWED_UIDS: user ids separated by commas;
// root and system ("0,1000") when unset.
#pragma once

// Reads the setting; invalid entries are logged and skipped. Main thread only.
void load_allowed_users();

// True when the peer of the connected Unix socket fd runs as an allowed user.
// A refusal, or credentials that cannot be read, is logged.
bool peer_allowed(int fd);
