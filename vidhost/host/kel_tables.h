// The descriptor tables of the video interface: the client's argument records
// of calls 1 and 2, and the server's argument and response records per method.
#pragma once

#include "host/kel_record.h"

namespace Kel {

const DescriptorTable& ClientTable();
enum ClientRecord : uint16_t { kCall1Args = 0, kCall2Args = 1 };

const DescriptorTable& ServerTable();
// First descriptor of the argument and response records of a method id;
// false for ids without a method. args is kNoRecord for methods without
// arguments, response kNoRecord for one-way methods.
constexpr uint16_t kNoRecord = 0xFFFF;
bool ServerRecords(uint32_t method, uint16_t* args, uint16_t* response);

}  // namespace Kel
