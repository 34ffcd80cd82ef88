// Byte layout of the control connection's records: the 20-byte command header,
// the configuration command's fields and extension, and the 20-byte indication
// record. All numbers are little-endian two's complement.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr size_t kRecordSize = 20;
constexpr size_t kConfigExtSize = 64;
constexpr size_t kLocationSize = 48;

inline uint32_t get_le32u(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
inline int32_t get_le32(const uint8_t* p) { return static_cast<int32_t>(get_le32u(p)); }
inline int16_t get_le16(const uint8_t* p) {
  return static_cast<int16_t>(static_cast<uint16_t>(p[0] | (p[1] << 8)));
}
inline void put_le32(uint8_t* p, int32_t v) {
  uint32_t u = static_cast<uint32_t>(v);
  p[0] = static_cast<uint8_t>(u);
  p[1] = static_cast<uint8_t>(u >> 8);
  p[2] = static_cast<uint8_t>(u >> 16);
  p[3] = static_cast<uint8_t>(u >> 24);
}

// A command header: code and words 1 to 4 (word[0] is word 1).
struct agps_cmd_header {
  int32_t code;
  int32_t word[4];
};
agps_cmd_header decode_cmd_header(const uint8_t* raw);

// The eight 16-bit fields of the configuration command's words.
struct agps_config_fields {
  int16_t si_mode, set_id, qop_hacc, qop_vacc, qop_mlage, qop_delay, tmr_notify, tmr_verify;
};
agps_config_fields decode_config_fields(const uint8_t* raw);

// The 64-byte configuration extension.
struct agps_config_ext {
  int16_t NI_enable, MOLR_positionType, external_address_enable, MLC_number_enable;
  int32_t external_address_len, MLC_number_len;
  int32_t SUPL_CapabilityType, CustomPolicy_Enable, CustomPolicy_Type, SUPL_SI_Req_Enable;
  int32_t SUPL_Enable, MOLR_Type, gpsStatus, ni_iot, log_file_max_num, simID_pref;
  int32_t Network_local_or_roaming, CA_enable;
};
agps_config_ext decode_config_ext(const uint8_t* raw);

// Fills out[kRecordSize] with an indication record.
void encode_indication(uint8_t* out, int32_t code, int32_t a, int32_t b, int32_t c, int32_t d);
