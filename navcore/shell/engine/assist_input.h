// Assistance-data input: the engine-thread handlers of commands 710 to 720,
// which range-check the records the command table built, store the data in
// the assistance store and refresh the SV table from it. Each returns 1
// (accepted, or skipped by a cleared assistance-mask bit) or 0 (refused);
// the caller answers $PKSN001 with 3 or 2. Engine thread only.
#pragma once

#include <cstddef>
#include <cstdint>

// Record layout (little-endian, as the command table writes it): command
// number at 0, the fields from byte 4. len is the record's size (104).
int assist_input_record(const uint8_t* r, size_t len);

int assist_in_eph(const uint8_t* r);
int assist_in_alm(const uint8_t* r);
int assist_in_time(const uint8_t* r);
int assist_in_location(const uint8_t* r);
int assist_in_clock(const uint8_t* r);
int assist_in_iono(const uint8_t* r);
int assist_in_utc(const uint8_t* r);
int assist_in_bad_sv(const uint8_t* r);
int assist_in_acq(const uint8_t* r);
int assist_in_fine_time(const uint8_t* r);
int assist_in_dgps(const uint8_t* r);
// Command 485: the location report (result 731, with its time-to-first-fix
// debug sentence) when one can be built, else result 733 with the request
// mode; always 1.
int assist_report_ttff();
