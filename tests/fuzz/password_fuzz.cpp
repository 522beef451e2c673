// Stored password values on hostile text: the hash form is only ever checked within the
// program's own cost, a plain value only ever compared.
#include <fuzzer/FuzzedDataProvider.h>

#include "settings/password.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  const std::string typed = in.ConsumeRandomLengthString(24);
  const std::string value = in.ConsumeRemainingBytesAsString();
  (void)vantera::IsHashedPasswordValue(value);
  (void)vantera::PasswordMatches(typed, value);
  return 0;
}
