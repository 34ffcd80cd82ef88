// The per-epoch dump of the engine's debug sentences and chip debug records.
// Engine thread (called by the NMEA step after an exported fix).
#pragma once

// Group 1 (solution sentences "PKSNDGP" .. "PKSNALM" and the position-aiding
// record "DBAJ"), group 2 (the chip records "DBTT", "DBCR ", "DEPH" and
// "DALM"), both through the debug gate (GPS, IF1); group 3 ("PKSN817,2,"
// when the chip's test value arrived) straight to the NMEA output. Nothing
// is written when the two 4096-byte buffers cannot be taken.
void debug_records_dump(int group);
// Restarts the "DEPH" and "DALM" walks at SV 1 (every engine set-up).
void debug_dump_reset();
