#include "wire.h"

agps_cmd_header decode_cmd_header(const uint8_t* raw) {
  agps_cmd_header h;
  h.code = get_le32(raw);
  for (int i = 0; i < 4; ++i) h.word[i] = get_le32(raw + 4 + 4 * i);
  return h;
}

agps_config_fields decode_config_fields(const uint8_t* raw) {
  agps_config_fields f;
  f.si_mode = get_le16(raw + 4);
  f.set_id = get_le16(raw + 6);
  f.qop_hacc = get_le16(raw + 8);
  f.qop_vacc = get_le16(raw + 10);
  f.qop_mlage = get_le16(raw + 12);
  f.qop_delay = get_le16(raw + 14);
  f.tmr_notify = get_le16(raw + 16);
  f.tmr_verify = get_le16(raw + 18);
  return f;
}

agps_config_ext decode_config_ext(const uint8_t* raw) {
  agps_config_ext e;
  e.NI_enable = get_le16(raw + 0);
  e.MOLR_positionType = get_le16(raw + 2);
  e.external_address_enable = get_le16(raw + 4);
  e.MLC_number_enable = get_le16(raw + 6);
  e.external_address_len = get_le32(raw + 8);
  e.MLC_number_len = get_le32(raw + 12);
  e.SUPL_CapabilityType = get_le32(raw + 16);
  e.CustomPolicy_Enable = get_le32(raw + 20);
  e.CustomPolicy_Type = get_le32(raw + 24);
  e.SUPL_SI_Req_Enable = get_le32(raw + 28);
  e.SUPL_Enable = get_le32(raw + 32);
  e.MOLR_Type = get_le32(raw + 36);
  e.gpsStatus = get_le32(raw + 40);
  e.ni_iot = get_le32(raw + 44);
  e.log_file_max_num = get_le32(raw + 48);
  e.simID_pref = get_le32(raw + 52);
  e.Network_local_or_roaming = get_le32(raw + 56);
  e.CA_enable = get_le32(raw + 60);
  return e;
}

void encode_indication(uint8_t* out, int32_t code, int32_t a, int32_t b, int32_t c, int32_t d) {
  put_le32(out, code);
  put_le32(out + 4, a);
  put_le32(out + 8, b);
  put_le32(out + 12, c);
  put_le32(out + 16, d);
}
