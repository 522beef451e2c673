/*
 * Converts numbers and colours to and from their settings text, and shortens long values for
 * messages.
 */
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
  // The ini version skips no blanks and may return values beyond int, hence the skipping before it
  // and the clamping after it.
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

namespace {
// UTF-8 continuation bytes have the form 10xxxxxx.
bool ContinuesCharacter(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }
}  // namespace

std::string CutForMessage(std::string_view value, std::size_t limit) {
  constexpr std::string_view kGap = "...";
  if (value.size() <= limit) return std::string(value);
  if (limit <= kGap.size()) return std::string(kGap.substr(0, limit));
  // With limit 10 and 20 bytes, room is 7: head 4 and tail 17 keep 4 + 3 + 3 bytes. Moving either
  // cut to a character boundary only shortens the result.
  const std::size_t room = limit - kGap.size();
  std::size_t head = room - room / 2;
  std::size_t tail = value.size() - room / 2;
  // Neither part starts or ends inside a character.
  while (head > 0 && ContinuesCharacter(value[head])) --head;
  while (tail < value.size() && ContinuesCharacter(value[tail])) ++tail;
  std::string out(value.substr(0, head));
  out += kGap;
  out += value.substr(tail);
  return out;
}

}  // namespace vantera
