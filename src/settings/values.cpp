#include "settings/values.h"

#include <climits>
#include <cstdio>

#include "settings/profile.h"
#include "startup/muscle.h"

namespace vantera {

std::string FormatNumber(long long n) { return std::to_string(n); }

int LeadingNumber(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  const auto n = ini::LeadingNumber(text.substr(i));
  if (!n) return 0;
  if (*n > INT_MAX) return INT_MAX;
  if (*n < INT_MIN) return INT_MIN;
  return static_cast<int>(*n);
}

std::string FormatColour(Colour c) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%X", static_cast<unsigned>(c));
  return buf;
}

Colour ParseColour(std::string_view text) {
  return static_cast<Colour>(MhHexValLong(text)) & 0x00FFFFFFu;
}

}  // namespace vantera
