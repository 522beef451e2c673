// The value forms of the settings on hostile text: whole numbers, colours and the
// branding cipher. Formatting what was read reads back the same; deciphering what was
// enciphered gives the plain text back.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdlib>

#include "settings/values.h"
#include "startup/muscle.h"

namespace {
void Check(bool condition) {
  if (!condition) std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  const std::string key = in.ConsumeRandomLengthString(16);
  const std::string text = in.ConsumeRemainingBytesAsString();

  using namespace vantera;
  const int n = LeadingNumber(text);
  Check(LeadingNumber(FormatNumber(n)) == n);

  const Colour c = ParseColour(text);
  Check((c & 0xFF000000u) == 0);
  Check(ParseColour(FormatColour(c)) == c);
  (void)MhHexValLong(text);

  const std::string plain = MhXCrypted(text, key);
  (void)plain;
  Check(MhXCrypted(MhEncipher(text, key), key) == text);
  return 0;
}
