// The engine's status records for the AGPS manager. Kind 5, the measurement
// list, is filled by the receiver tests' measurement report; until it is
// there no list is given (the reports fall back to the request mode).
#include "solution/agps/agpsmgr.h"

int Core_Get_Report_Data(int, uint8_t*) { return 0; }
