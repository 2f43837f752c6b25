/* A C client of the installed libraries, linked with their import libraries
 * (lib/Api.lib, lib/Pellacor.lib, lib/Tavisheen.lib) and the public headers
 * alone, as an integrator builds one; run beside the installed DLLs. Prints
 * "import client: ok" when every call answered as documented. */
#include <stdint.h>
#include <stdio.h>

#include "include/Api.h"
#include "include/Pellacor.h"
#include "include/Tavisheen.h"

int main(void) {
  unsigned char buffer[8] = {0};
  int32_t year = 0, month = 0, day = 0;
  char message[TAVISHEEN_MESSAGE_SIZE] = "x";
  int ok = SetBufferDate(buffer, 8, 2003, 1, 5) == 0 && GetBufferDate(buffer, 8, &year, &month, &day) == 0 &&
           year == 2003 && month == 1 && day == 5;
  ok = ok && GetKTZConfigSetting(NULL) == 0;
  /* An account no machine has: no SID, result 1 and the code in front. */
  ok = ok && AddLogonAsService("no-such-account-9f3e", message) == 1 && message[0] != '\0';
  printf("import client: %s (%d-%d-%d, %s)\n", ok ? "ok" : "FAIL", (int)year, (int)month, (int)day, message);
  return ok ? 0 : 1;
}
